/*
 * Captures video from V4L2 devices and hands out each frame as an NV12 pixel buffer. Opening a
 * camera negotiates format, size and rate in that order, then maps and queues the driver's buffers
 * and starts the stream. Each frame request waits for a filled buffer, takes it from the driver,
 * copies or converts its contents and queues it again. Device calls go through the I/O object, and
 * the camera keeps a shared reference to it so that its destructor can still stop, unmap and
 * close.
 */
#include "platform/v4l2/V4L2Camera.h"

#include "platform/media/ScalerFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace divezuz {

namespace {

constexpr int kBufferCount = 4;
constexpr std::uint32_t kMaxWidth = 1920, kMaxHeight = 1080;
constexpr double kMaxRate = 30;

/// Our preference: NV12 needs no work, YUYV only a repack, MJPEG a decode.
int formatRank(std::uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_NV12:
        return 3;
    case V4L2_PIX_FMT_YUYV:
        return 2;
    case V4L2_PIX_FMT_MJPEG:
        return 1;
    default:
        // Zero marks a format that can't be used. It is also the rank of fourcc 0, so the search
        // in `open` can start from there.
        return 0;
    }
}

v4l2_fmtdesc formatQuery() {
    // Zero initialization also sets the index to 0, where V4L2 enumeration begins; the calling
    // loop advances it. The two queries below rely on the same.
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return d;
}

v4l2_frmsizeenum sizeQuery(std::uint32_t fourcc) {
    v4l2_frmsizeenum s{};
    s.pixel_format = fourcc;
    return s;
}

v4l2_frmivalenum intervalQuery(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
    v4l2_frmivalenum iv{};
    iv.pixel_format = fourcc;
    iv.width = width;
    iv.height = height;
    return iv;
}

// Tells a device that has gone away from a failure that leaves it present; `nextFrame` reports the
// first as disconnected.
bool goneErrno(int e) {
    return e == ENODEV || e == EIO || e == ENXIO;
}

} // namespace

/// MJPEG decoding and YUYV/MJPEG → NV12 conversion through FFmpeg.
struct V4L2Camera::Decoder {
    // Only MJPEG fills in `codec` and `packet`. The scaler is created by `convert` on the first
    // frame that needs it.
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    ~Decoder() {
        // These FFmpeg functions accept null, so a decoder that was only partly set up is released
        // the same way.
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

std::vector<V4L2CameraInfo> V4L2Camera::list(V4L2Io& io) {
    std::vector<V4L2CameraInfo> out;
    for (const auto& node : io.nodes()) {
        const int fd = io.open(node.path);
        if (fd < 0) continue;
        // The card and driver names are fixed-size arrays, so the reads below are bounded by the
        // array size in case no terminator is present.
        v4l2_capability cap{};
        if (io.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // `capabilities` describes the whole physical device and `device_caps` just this node,
            // so the latter is used when the driver supplies it.
            const std::uint32_t caps =
                (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            // Metadata nodes of the same camera carry no capture capability.
            if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
                out.push_back(
                    {node.id, node.path,
                     std::string(reinterpret_cast<const char*>(cap.card),
                                 strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card)),
                     std::string(reinterpret_cast<const char*>(cap.driver),
                                 strnlen(reinterpret_cast<const char*>(cap.driver), sizeof cap.driver))});
        }
        io.close(fd);
    }
    return out;
}

bool V4L2Camera::everyNodeRefuses(V4L2Io& io) {
    const auto nodes = io.nodes();
    // With no nodes there is nothing that refuses, so a missing camera isn't reported as a
    // permission problem.
    if (nodes.empty()) return false;
    for (const auto& node : nodes) {
        const int fd = io.open(node.path);
        if (fd >= 0) {
            io.close(fd);
            return false;
        }
        // Another error, such as a busy or vanished device, also means that permission isn't the
        // only obstacle.
        if (errno != EACCES && errno != EPERM) return false;
    }
    return true;
}

std::expected<std::unique_ptr<V4L2Camera>, V4L2Error> V4L2Camera::open(std::shared_ptr<V4L2Io> io,
                                                                       const V4L2CameraInfo& camera) {
    // From here on the object owns the descriptor and the mappings, so each early return below
    // cleans up through the destructor.
    std::unique_ptr<V4L2Camera> c(new V4L2Camera());
    c->io_ = io;
    c->fd_ = io->open(camera.path);
    if (c->fd_ < 0) {
        const auto kind =
            (errno == EACCES || errno == EPERM) ? V4L2Error::Kind::denied : V4L2Error::Kind::unavailable;
        return std::unexpected(V4L2Error{kind, std::strerror(errno)});
    }
    // The message is built before `c` is destroyed, so the clean-up calls can't overwrite `errno`
    // first.
    auto fail = [](const char* what) {
        return std::unexpected(
            V4L2Error{V4L2Error::Kind::unavailable, std::string(what) + ": " + std::strerror(errno)});
    };

    // Format: the best-ranked one the camera offers.
    std::uint32_t fourcc = 0;
    // The driver fails the call once the index passes its last entry, which ends the loop. A
    // camera with YUYV and MJPEG yields YUYV, rank 2 against 1.
    for (v4l2_fmtdesc d = formatQuery(); io->ioctl(c->fd_, VIDIOC_ENUM_FMT, &d) == 0; ++d.index)
        if (formatRank(d.pixelformat) > formatRank(fourcc)) fourcc = d.pixelformat;
    if (formatRank(fourcc) == 0) return fail("no usable pixel format");

    // Size: the largest area within 1920 × 1080; stepwise ranges offer their largest fitting step.
    std::uint32_t width = 0, height = 0;
    for (v4l2_frmsizeenum s = sizeQuery(fourcc); io->ioctl(c->fd_, VIDIOC_ENUM_FRAMESIZES, &s) == 0;
         ++s.index) {
        std::uint32_t w = 0, h = 0;
        if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            w = s.discrete.width, h = s.discrete.height;
        } else {
            const auto& r = s.stepwise;
            // Clamps to the limit, then drops back to a width the steps can reach. With a minimum
            // of 48 and a step of 32, 1920 is 16 past a step, so the width becomes 1904. A step of
            // 0 is skipped, as it would divide by zero.
            w = std::min(kMaxWidth, r.max_width), h = std::min(kMaxHeight, r.max_height);
            if (r.step_width) w -= (w - r.min_width) % r.step_width;
            if (r.step_height) h -= (h - r.min_height) % r.step_height;
        }
        // 1280 × 720 replaces 640 × 480, while a later size of equal area does not replace an
        // earlier one.
        if (w <= kMaxWidth && h <= kMaxHeight && std::uint64_t(w) * h > std::uint64_t(width) * height)
            width = w, height = h;
        // A stepwise or continuous entry describes the full range by itself, so there is no next
        // entry to ask for.
        if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
    if (width == 0) return fail("no frame size within 1920 x 1080");

    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = width;
    fmt.fmt.pix.height = height;
    fmt.fmt.pix.pixelformat = fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver may adjust `fmt` in place, so what follows reads the values from it and not the
    // ones requested.
    if (io->ioctl(c->fd_, VIDIOC_S_FMT, &fmt) != 0) return fail(errno == EBUSY ? "busy" : "set format");
    // The driver has the last word on size and format.
    if (formatRank(fmt.fmt.pix.pixelformat) == 0 || fmt.fmt.pix.width < 2 || fmt.fmt.pix.height < 2 ||
        fmt.fmt.pix.width > 8192 || fmt.fmt.pix.height > 8192)
        return fail("driver chose an unusable format");
    // NV12 shares one chroma pair among 2 × 2 pixels, so odd sizes are rounded down: 641 becomes
    // 640.
    c->width_ = static_cast<int>(fmt.fmt.pix.width) & ~1;
    c->height_ = static_cast<int>(fmt.fmt.pix.height) & ~1;
    c->fourcc_ = fmt.fmt.pix.pixelformat;
    c->bytesPerLine_ = fmt.fmt.pix.bytesperline;
    // The smallest possible row, from the driver's unrounded width: YUYV takes 2 bytes a pixel, so
    // 640 pixels need 1280, while an NV12 row needs 640. MJPEG is compressed and has no row
    // length.
    const std::uint32_t minLine = c->fourcc_ == V4L2_PIX_FMT_YUYV ? fmt.fmt.pix.width * 2 : fmt.fmt.pix.width;
    if (c->fourcc_ != V4L2_PIX_FMT_MJPEG && c->bytesPerLine_ < minLine) c->bytesPerLine_ = minLine;

    // Rate: the shortest interval that is not faster than 30 frames a second.
    double best = 0;
    v4l2_fract bestInterval{};
    for (v4l2_frmivalenum iv = intervalQuery(c->fourcc_, fmt.fmt.pix.width, fmt.fmt.pix.height);
         io->ioctl(c->fd_, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        // Ranges of intervals are not searched; if no discrete one was accepted, the driver keeps
        // its own rate.
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE || iv.discrete.numerator == 0) break;
        // An interval is seconds per frame, so the rate is its inverse: 1/60 gives 60 and is
        // passed over, 1001/30000 gives about 29.97 and is accepted.
        const double rate = double(iv.discrete.denominator) / iv.discrete.numerator;
        if (rate <= kMaxRate + 1e-6 && rate > best) best = rate, bestInterval = iv.discrete;
    }
    if (best > 0) {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = bestInterval;
        io->ioctl(c->fd_, VIDIOC_S_PARM, &parm); // a camera that keeps its own rate still streams
        c->fps_ = best;
    }

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver writes back how many buffers it granted, which may differ from the request, so
    // the loop below goes by `req.count`.
    if (io->ioctl(c->fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return fail("request buffers");
    for (std::uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (io->ioctl(c->fd_, VIDIOC_QUERYBUF, &b) != 0) return fail("query buffer");
        void* p = io->mmap(b.length, c->fd_, b.m.offset);
        if (p == MAP_FAILED) return fail("map buffer");
        // Stored before queuing, so that a failure there still gets the buffer unmapped. The
        // position in the vector equals the driver's buffer index, which `nextFrame` relies on.
        c->buffers_.push_back({p, b.length});
        if (io->ioctl(c->fd_, VIDIOC_QBUF, &b) != 0) return fail("queue buffer");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io->ioctl(c->fd_, VIDIOC_STREAMON, &type) != 0)
        return fail(errno == EBUSY ? "busy" : "start streaming");
    // Set only once the stream runs, so the destructor sends a stop only when there is something
    // to stop.
    c->streaming_ = true;

    // NV12 frames are copied directly, so `decoder_` stays null for them and `convert` must return
    // before reaching it.
    if (c->fourcc_ != V4L2_PIX_FMT_NV12) {
        c->decoder_ = std::make_unique<Decoder>();
        if (c->fourcc_ == V4L2_PIX_FMT_MJPEG) {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
            c->decoder_->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
            if (!c->decoder_->codec || avcodec_open2(c->decoder_->codec, codec, nullptr) < 0)
                return fail("no MJPEG decoder");
            c->decoder_->packet = av_packet_alloc();
        }
        c->decoder_->frame = av_frame_alloc();
    }
    return c;
}

V4L2Camera::~V4L2Camera() {
    if (fd_ < 0) return;
    // The stream stops before the memory is unmapped, and the descriptor is closed last because
    // stopping needs it.
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        io_->ioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (auto& m : buffers_)
        io_->munmap(m.address, m.length);
    io_->close(fd_);
}

std::expected<PixelBufferRef, V4L2Error> V4L2Camera::nextFrame(int timeoutMs) {
    // A null frame without an error means that no picture is available this time and the caller
    // may ask again: after a timeout, an interrupted wait, or a damaged frame.
    const int ready = io_->poll(fd_, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) return PixelBufferRef{};
        return std::unexpected(V4L2Error{V4L2Error::Kind::disconnected, std::strerror(errno)});
    }
    if (ready == 0) return PixelBufferRef{};
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
        if (errno == EAGAIN) return PixelBufferRef{};
        return std::unexpected(
            V4L2Error{goneErrno(errno) ? V4L2Error::Kind::disconnected : V4L2Error::Kind::unavailable,
                      std::strerror(errno)});
    }
    PixelBufferRef frame;
    // The driver's byte count is not trusted beyond the buffer it fills.
    if (b.index < buffers_.size() && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
        const auto& m = buffers_[b.index];
        // A count of 0 is taken as the full buffer length.
        const std::size_t used = std::min<std::size_t>(b.bytesused ? b.bytesused : m.length, m.length);
        frame = convert(static_cast<const std::uint8_t*>(m.address), used);
    }
    // Queued only after `convert` has copied the pixels out, since the driver may overwrite the
    // buffer from then on. Damaged frames go back too; otherwise the driver would run out of
    // buffers to fill.
    if (io_->ioctl(fd_, VIDIOC_QBUF, &b) != 0 && goneErrno(errno))
        return std::unexpected(V4L2Error{V4L2Error::Kind::disconnected, std::strerror(errno)});
    return frame;
}

// The result owns its memory and doesn't refer to `data`. Null means that the input was too short
// or couldn't be decoded or scaled.
PixelBufferRef V4L2Camera::convert(const std::uint8_t* data, std::size_t size) {
    auto out = std::make_shared<PixelBuffer>(width_, height_, PixelFormat::nv12VideoRange);
    out->attachments.transfer = TransferFunction::itu709;
    out->attachments.matrix = YCbCrMatrix::itu601; // what UVC cameras send
    if (fourcc_ == V4L2_PIX_FMT_NV12) {
        // At 640 × 480 with rows of 640 bytes, luma takes 307200 bytes and chroma 153600, so a
        // frame below 460800 bytes is dropped.
        const std::size_t lumaBytes = std::size_t(bytesPerLine_) * height_;
        if (size < lumaBytes + std::size_t(bytesPerLine_) * (height_ / 2)) return nullptr;
        // Both planes copy `width_` bytes a row, because chroma has half as many samples across
        // but two bytes for each. Rows are copied singly since source and target row lengths may
        // differ.
        for (int plane = 0; plane < 2; ++plane) {
            const std::uint8_t* src = data + (plane ? lumaBytes : 0);
            for (int y = 0; y < out->planeHeight(plane); ++y)
                std::memcpy(out->baseAddress(plane) + y * out->bytesPerRow(plane),
                            src + std::size_t(y) * bytesPerLine_, std::size_t(width_));
        }
        return out;
    }
    AVFrame* f = decoder_->frame;
    AVPixelFormat inFormat;
    int inWidth = width_, inHeight = height_;
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    if (fourcc_ == V4L2_PIX_FMT_YUYV) {
        if (size < std::size_t(bytesPerLine_) * height_) return nullptr;
        inFormat = AV_PIX_FMT_YUYV422;
        planes[0] = data;
        strides[0] = static_cast<int>(bytesPerLine_);
    } else {
        // A torn or corrupt JPEG is dropped, never shown half decoded.
        AVPacket* p = decoder_->packet;
        av_packet_unref(p);
        // The packet gets its own padded copy, because FFmpeg decoders may read somewhat past the
        // end of the input and the mapped buffer promises no such room.
        if (av_new_packet(p, static_cast<int>(size)) < 0) return nullptr;
        std::memcpy(p->data, data, size);
        if (avcodec_send_packet(decoder_->codec, p) < 0) return nullptr;
        av_frame_unref(f);
        if (avcodec_receive_frame(decoder_->codec, f) < 0) return nullptr;
        if (f->decode_error_flags || (f->flags & AV_FRAME_FLAG_CORRUPT)) return nullptr;
        // A larger picture is cropped at the right and bottom, as happens when an odd size was
        // rounded down. A smaller one would make the scaler read beyond its planes.
        if (f->width < width_ || f->height < height_) return nullptr;
        inFormat = static_cast<AVPixelFormat>(f->format);
        inWidth = width_, inHeight = height_;
        for (int i = 0; i < 4; ++i)
            planes[i] = f->data[i], strides[i] = f->linesize[i];
    }
    // Returns the same context while the parameters stay the same, and otherwise frees it and
    // makes another, so the result has to be stored back.
    decoder_->sws = sws_getCachedContext(decoder_->sws, inWidth, inHeight, scalerFormat(inFormat), width_,
                                         height_, AV_PIX_FMT_NV12, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!decoder_->sws) return nullptr;
    // Applied after each lookup, because the context may have just been replaced.
    keepFullRange(decoder_->sws, inFormat);
    // NV12 has two planes, luma and interleaved chroma, so the other two entries stay empty.
    std::uint8_t* dst[4] = {out->baseAddress(0), out->baseAddress(1), nullptr, nullptr};
    int dstStrides[4] = {static_cast<int>(out->bytesPerRow(0)), static_cast<int>(out->bytesPerRow(1)), 0, 0};
    sws_scale(decoder_->sws, planes, strides, 0, inHeight, dst, dstStrides);
    return out;
}

} // namespace divezuz
