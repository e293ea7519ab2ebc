/*
 * Turns the first picture of a file into a premultiplied RGBA bitmap or an error that can be
 * worded for a user. readStillImage runs its checks from cheap to costly: file size, the size
 * written in the header, the size FFmpeg reports for the stream, and last the size of the decoded
 * frame. Only then are the pixels converted and multiplied by their alpha. FFmpeg objects are held
 * by unique_ptr with the small deleters below, so an early return frees what was built so far.
 * decodeStillImage runs the same path and drops the reason.
 */
#include "VavirAzozuzOda/sources/StillImageDecoder.h"

#include "platform/media/ScalerFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

namespace divezuz {
namespace {

// These FFmpeg functions take the address of a pointer so that they can null it; here they null
// the deleter's own copy, and unique_ptr forgets its pointer by itself.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Also turns away zero and negative sides, which a stream reports when its size is unknown.
bool sizeAllowed(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxStillImageSide && h <= kMaxStillImageSide;
}

// Asks the decoder for a frame first and feeds it a packet only when it answers EAGAIN, that is,
// when it needs more input. The result is null when decoding fails or the file ends without a
// frame.
std::unique_ptr<AVFrame, FrameFreer> decodeFirstFrame(AVFormatContext* format, int streamIndex,
                                                      AVCodecContext* codec) {
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return nullptr;
    bool flushed = false;
    while (true) {
        int got = avcodec_receive_frame(codec, frame.get());
        if (got == 0) return frame;
        // Once flushed, the decoder gets no more input, so another answer than a frame has to end
        // the loop here.
        if (got != AVERROR(EAGAIN) || flushed) return nullptr;
        int read = av_read_frame(format, packet.get());
        if (read < 0) {
            // A null packet starts draining: a decoder that holds its picture back until the end
            // of input hands it over on the next turn.
            avcodec_send_packet(codec, nullptr);
            flushed = true;
            continue;
        }
        // Packets of other streams are dropped. The decoder has just asked for input, so its queue
        // has room for this one.
        if (packet->stream_index == streamIndex) avcodec_send_packet(codec, packet.get());
        // av_read_frame hands out a new reference each turn; without this the packet data would
        // leak.
        av_packet_unref(packet.get());
    }
}

/// The size a PNG or JPEG file declares in its header, read before FFmpeg sees it: FFmpeg refuses a
/// picture too large for it without saying its size.
std::optional<std::pair<int, int>> declaredSize(const std::string& head) {
    // char may be signed, in which case 0xFF would read as -1 and both the marker tests and the
    // shifts would go wrong.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    // Both formats store numbers with the high byte first: the bytes 0x40 0x00 give 16384.
    auto be16 = [&](std::size_t i) { return (unsigned(byte(i)) << 8) | byte(i + 1); };
    auto be32 = [&](std::size_t i) { return (be16(i) << 16) | be16(i + 2); };
    static constexpr std::string_view png = "\x89PNG\r\n\x1a\n";
    // After the 8-byte signature come a 4-byte length and the chunk type at 12, then the width at
    // 16 and the height at 20; hence at least 24 bytes.
    if (head.size() >= 24 && std::string_view(head).substr(0, 8) == png && head.compare(12, 4, "IHDR") == 0) {
        const unsigned w = be32(16), h = be32(20);
        // A value above the int range would turn negative in the cast and slip past the caller's
        // size check.
        if (w > 0 && h > 0 && w <= 0x7fffffff && h <= 0x7fffffff) return std::pair{int(w), int(h)};
        return std::nullopt;
    }
    if (head.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    // JPEG: walk the marker segments to the first start of frame (SOF0…SOF15 but DHT, JPG and DAC).
    std::size_t at = 2;
    // The furthest byte read below is at + 8, the low byte of the width. If the head ends before a
    // frame header turns up, the size stays unknown and the later checks decide.
    while (at + 9 < head.size()) {
        if (byte(at) != 0xFF) return std::nullopt;
        const unsigned marker = byte(at + 1);
        // A marker may be preceded by extra 0xFF fill bytes; step over them one at a time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const unsigned length = be16(at + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The segment holds its length at 2, the sample precision at 4, then the height before
            // the width.
            const int h = int(be16(at + 5)), w = int(be16(at + 7));
            if (w > 0 && h > 0) return std::pair{w, h};
            return std::nullopt;
        }
        if (length < 2) return std::nullopt;
        // The length counts its own two bytes but not the two of the marker: a segment at 2 with
        // length 16 is followed by one at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::unexpected<StillImageError> failed(StillImageError::Kind kind, std::string reason = {}) {
    return std::unexpected(StillImageError{kind, 0, 0, std::move(reason)});
}

std::unexpected<StillImageError> tooLarge(int width, int height) {
    return std::unexpected(StillImageError{StillImageError::Kind::tooLarge, width, height, {}});
}

} // namespace

std::string StillImageError::message(const std::string& fileName) const {
    switch (kind) {
    case Kind::empty:
        return fmt::format("“{}” is empty (0 bytes).", fileName);
    case Kind::notAPicture:
        return fmt::format("“{}” is not a picture that can be read.", fileName);
    case Kind::tooLarge:
        return fmt::format("“{}” is {} × {} pixels; pictures up to {} × {} can be shown.", fileName, width,
                           height, kMaxStillImageSide, kMaxStillImageSide);
    case Kind::unreadable:
        return fmt::format("“{}” can’t be opened: {}.", fileName, reason);
    }
    return fmt::format("“{}” can’t be shown.", fileName);
}

std::expected<Bitmap, StillImageError> readStillImage(const std::filesystem::path& path) {
    using Kind = StillImageError::Kind;
    // With an error code a missing file doesn't throw; it passes this test and is reported by
    // avformat_open_input below, with the system's reason.
    std::error_code ec;
    // FFmpeg calls an empty file only "invalid data"; the size says it plainly.
    if (std::filesystem::file_size(path, ec) == 0 && !ec) return failed(Kind::empty);
    {
        std::ifstream in(path, std::ios::binary);
        std::string head(64 * 1024, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        // A file shorter than the buffer leaves zeros at the end; cutting to the count read keeps
        // them from being parsed. A file that didn't open gives an empty head and no size.
        head.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
        if (auto size = declaredSize(head))
            if (size->first > kMaxStillImageSide || size->second > kMaxStillImageSide)
                return tooLarge(size->first, size->second);
    }
    AVFormatContext* raw = nullptr;
    if (const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0) {
        if (rc == AVERROR_INVALIDDATA) return failed(Kind::notAPicture);
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        return failed(Kind::unreadable, text);
    }
    // On failure avformat_open_input has already freed the context, so ownership starts only here.
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return failed(Kind::notAPicture);
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return failed(Kind::notAPicture);
    const AVCodecParameters* params = format->streams[index]->codecpar;
    if (params->width > kMaxStillImageSide || params->height > kMaxStillImageSide)
        return tooLarge(params->width, params->height);
    // Sides that are too large have returned above with their size, so this catches those of zero
    // or less.
    if (!sizeAllowed(params->width, params->height)) return failed(Kind::notAPicture);
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder) return failed(Kind::notAPicture);
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), params) < 0) return failed(Kind::notAPicture);
    // Limits the area inside the decoder, before it allocates a frame. It doesn't limit a side:
    // 32768 × 8192 has the same area as 16384 × 16384, so the sides are checked again after
    // decoding.
    codec->max_pixels = std::int64_t(kMaxStillImageSide) * kMaxStillImageSide;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return failed(Kind::notAPicture);

    auto frame = decodeFirstFrame(format.get(), index, codec.get());
    if (!frame) return failed(Kind::notAPicture);
    if (frame->width > kMaxStillImageSide || frame->height > kMaxStillImageSide)
        return tooLarge(frame->width, frame->height);
    if (!sizeAllowed(frame->width, frame->height)) return failed(Kind::notAPicture);

    const auto pixels = AVPixelFormat(frame->format);
    // Source and target have the same size, so only the pixel format changes.
    std::unique_ptr<SwsContext, ScaleFreer> scale(
        sws_getContext(frame->width, frame->height, scalerFormat(pixels), frame->width, frame->height,
                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale) return failed(Kind::notAPicture);
    keepFullRange(scale.get(), pixels);
    Bitmap bitmap(frame->width, frame->height);
    // RGBA is packed into one plane, so the other three stay null.
    std::uint8_t* planes[4] = {bitmap.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(bitmap.bytesPerRow()), 0, 0, 0};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) !=
        frame->height)
        return failed(Kind::notAPicture);
    // Files carry straight alpha; pictures here are premultiplied.
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        // Adding 127 before dividing rounds to the nearest value: colour 200 at alpha 128 gives
        // (25600 + 127) / 255 = 100, and alpha 0 gives 0.
        unsigned a = bitmap.pixels[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c)
            bitmap.pixels[i + c] = std::uint8_t((bitmap.pixels[i + c] * a + 127) / 255);
    }
    return bitmap;
}

std::optional<Bitmap> decodeStillImage(const std::filesystem::path& path) {
    auto read = readStillImage(path);
    if (!read) return std::nullopt;
    // Moves the pixels out instead of copying a bitmap that can be very large.
    return std::move(*read);
}

} // namespace divezuz
