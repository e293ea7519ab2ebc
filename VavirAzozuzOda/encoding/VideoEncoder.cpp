#include "VavirAzozuzOda/encoding/VideoEncoder.h"

#include "VavirAzozuzOda/encoding/AnnexB.h"
#include "VavirAzozuzOda/encoding/DecoderConfigurationRecord.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace divezuz {

namespace {
/// What a frame rate that cannot be used (0 or negative, from a loosely read setting) stands for.
constexpr int defaultFPS = 60;
/// x264's slice threads per frame.
constexpr int kMaxSliceThreads = 4;
/// How far the encode may trail its canvas. A machine that cannot keep up then skips single frames
/// as they come instead of building a backlog that delays the picture behind its sound (which reaches
/// the outputs at once) and holds full-size frames by the hundred megabytes. A quarter of a second
/// still absorbs a key frame's extra cost.
constexpr double kBacklogSeconds = 0.25;
constexpr std::size_t kBacklogBytes = 64u << 20;

int backlogFrames(int fps, int width, int height) {
    const std::size_t frameBytes =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::max(width, 2)) *
                                     static_cast<std::size_t>(std::max(height, 2)) * 3 / 2);
    const auto byTime = static_cast<std::size_t>(std::ceil(fps * kBacklogSeconds));
    const std::size_t byMemory = kBacklogBytes / frameBytes;
    // One frame in the codec and one waiting keep the codec busy whatever the canvas's jitter.
    return static_cast<int>(std::max<std::size_t>(2, std::min(byTime, byMemory)));
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

const char* encoderName(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264:
        return "libx264";
    case VideoCodec::hevc:
        return "libx265";
    case VideoCodec::prores422:
        return "prores_aw"; // prores_ks cannot keep up with live 1080p
    }
    return "";
}

bool isParameterSet(VideoCodec codec, std::uint8_t header) {
    if (codec == VideoCodec::h264) {
        int type = header & 0x1F;
        return type == 7 || type == 8;
    }
    int type = (header >> 1) & 0x3F;
    return type == 32 || type == 33 || type == 34;
}

bool isAccessUnitDelimiter(VideoCodec codec, std::uint8_t header) {
    return codec == VideoCodec::h264 ? (header & 0x1F) == 9 : ((header >> 1) & 0x3F) == 35;
}

/// The decoder configuration record of the parameter sets among `units`; none when they are absent.
std::optional<Bytes> recordFromUnits(VideoCodec codec,
                                     const std::vector<std::span<const std::uint8_t>>& units) {
    std::vector<DecoderConfigurationRecord::Unit> vps, sps, pps;
    for (auto u : units) {
        if (u.empty()) continue;
        if (codec == VideoCodec::h264) {
            int type = u[0] & 0x1F;
            if (type == 7) sps.push_back(u);
            if (type == 8) pps.push_back(u);
        } else {
            int type = (u[0] >> 1) & 0x3F;
            if (type == 32) vps.push_back(u);
            if (type == 33) sps.push_back(u);
            if (type == 34) pps.push_back(u);
        }
    }
    if (sps.empty()) return std::nullopt;
    return codec == VideoCodec::h264 ? DecoderConfigurationRecord::avc(sps, pps)
                                     : DecoderConfigurationRecord::hevc(vps, sps, pps);
}

/// x264/x265 quality scale from our 0…1 quality (1 best).
double crfFor(double quality) {
    return 12.0 + (1.0 - std::clamp(quality, 0.0, 1.0)) * 28.0;
}
} // namespace

struct VideoEncoder::Codec {
    AVCodecContext* ctx = nullptr;
    SwsContext* sws = nullptr;
    /// Reused for every frame and packet: the encode path allocates no frame or packet shells.
    FramePtr picture{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    AVPixelFormat pixelFormat = AV_PIX_FMT_NV12;
    std::optional<Bytes> headerRecord; ///< from the codec's global header
    std::int64_t nextCounter = 0;
    /// The frames inside the codec, by the counter used as their codec time, in input order.
    std::deque<std::pair<std::int64_t, MediaTime>> inFlight;
    /// Input times in input order: the n-th packet out decodes at the n-th time in.
    std::deque<MediaTime> decodeTimes;
    bool needsReopen = false;

    ~Codec() {
        avcodec_free_context(&ctx);
        sws_freeContext(sws);
    }
};

VideoEncoder::VideoEncoder(const EncodingProfile& profile)
    : profile_(profile), fps_(profile.fps >= 1 ? profile.fps : defaultFPS),
      backlogLimit_(backlogFrames(fps_, profile.width, profile.height)),
      gopFrames_(std::max<std::int64_t>(1, std::llround(profile.keyframeSeconds * fps_))) {
    // Taken frames wait here without the canvas threads allocating.
    waiting_.reserve(static_cast<std::size_t>(backlogLimit_));
}

std::expected<std::unique_ptr<VideoEncoder>, EncoderError>
VideoEncoder::create(const EncodingProfile& profile, bool /*requireHardware*/) {
    std::unique_ptr<VideoEncoder> encoder(new VideoEncoder(profile));
    // Opened on the submit queue, like every later call into the codec: the codec's own worker
    // threads take their name from the thread that starts them, so their CPU shows as the encoder's.
    std::expected<void, EncoderError> opened = std::unexpected(EncoderError::createFailed(-1));
    encoder->submitQueue_.sync([&] { opened = encoder->open(); });
    if (!opened) {
        encoder->closed_.store(true);
        return std::unexpected(opened.error());
    }
    return encoder;
}

VideoEncoder::~VideoEncoder() {
    invalidate();
}

std::expected<void, EncoderError> VideoEncoder::open() {
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(profile_.codec));
    if (!encoder) return std::unexpected(EncoderError::createFailed(AVERROR_ENCODER_NOT_FOUND));
    auto codec = std::make_unique<Codec>();
    if (codec_) codec->nextCounter = codec_->nextCounter;
    AVCodecContext* ctx = codec->ctx = avcodec_alloc_context3(encoder);
    if (!ctx || !codec->picture || !codec->packet)
        return std::unexpected(EncoderError::createFailed(AVERROR(ENOMEM)));

    const bool prores = profile_.codec == VideoCodec::prores422;
    codec->pixelFormat = profile_.codec == VideoCodec::h264 ? AV_PIX_FMT_NV12
                         : prores                           ? AV_PIX_FMT_YUV422P10LE
                                                            : AV_PIX_FMT_YUV420P;
    ctx->width = profile_.width;
    ctx->height = profile_.height;
    ctx->pix_fmt = codec->pixelFormat;
    ctx->time_base = AVRational{1, fps_};
    ctx->framerate = AVRational{fps_, 1};
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_IEC61966_2_1;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_range = AVCOL_RANGE_MPEG;

    if (prores) {
        rateControl_ = "ProRes 422";
        ctx->profile = FF_PROFILE_PRORES_STANDARD;
    } else {
        const bool h264 = profile_.codec == VideoCodec::h264;
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // parameter sets go into the configuration record
        ctx->profile = h264 ? FF_PROFILE_H264_HIGH : FF_PROFILE_HEVC_MAIN;
        // In x264, B-frames cost their reorder delay only: two frames held while the next anchor is
        // chosen.
        ctx->max_b_frames = profile_.bFrames ? 2 : 0;
        // A ceiling at twice the cadence; the cadence itself comes from forced key frames.
        ctx->gop_size = static_cast<int>(std::min<std::int64_t>(2 * gopFrames_, 1 << 20));
        ctx->keyint_min = static_cast<int>(std::min<std::int64_t>(gopFrames_, 1 << 20));
        av_opt_set(ctx->priv_data, "preset", h264 ? "veryfast" : "ultrafast", 0);
        // Each frame's packet comes back with the frame itself: no look-ahead queue and no frame
        // threads, each of which holds frames back (x264 at veryfast would hold 20 before its first
        // packet). Slices keep x264 on several cores, wavefronts keep x265 there.
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        if (h264) {
            ctx->thread_type = FF_THREAD_SLICE;
            // Past four slices the threads spend more on waking each other than they save: 1080p60
            // took twice the CPU with one slice per core of eight, and four keep it real-time.
            ctx->thread_count = std::clamp(usableCores(), 1, kMaxSliceThreads);
        }
        av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);

        const std::int64_t bits = static_cast<std::int64_t>(profile_.bitrateKbps) * 1000;
        std::string params = "scenecut=0";
        switch (profile_.rateControl) {
        case RateControl::cbr:
            rateControl_ = "ConstantBitRate";
            ctx->bit_rate = ctx->rc_max_rate = ctx->rc_min_rate = bits;
            ctx->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(bits, INT32_MAX));
            params += h264 ? ":nal-hrd=cbr:force-cfr=1" : ":strict-cbr=1";
            break;
        case RateControl::vbr:
            rateControl_ = "AverageBitRate (VBR, 1.5\u00d7 peak)";
            ctx->bit_rate = bits;
            ctx->rc_max_rate = bits * 3 / 2;
            ctx->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(bits * 3 / 2, INT32_MAX));
            if (h264) params += ":force-cfr=1";
            break;
        case RateControl::quality:
            if (int err = av_opt_set_double(ctx->priv_data, "crf", crfFor(profile_.quality), 0); err < 0)
                return std::unexpected(EncoderError::propertyFailed("Quality", err));
            rateControl_ = fmt::format("Quality {:.2f}", profile_.quality);
            if (bits > 0) {
                ctx->rc_max_rate = bits * 3 / 2;
                ctx->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(bits * 3 / 2, INT32_MAX));
            }
            if (h264) params += ":force-cfr=1";
            break;
        }
        // x265 needs its look-ahead one frame deeper than a run of B-frames; no deeper than that
        // (it still holds eight frames then, against one without B-frames).
        if (!h264 && profile_.bFrames)
            params += fmt::format(":rc-lookahead={}:b-adapt=0", ctx->max_b_frames + 1);
        // x265 counts the machine's cores, not the ones this process may use.
        if (!h264) params += fmt::format(":pools={}:log-level=error", usableCores());
        av_opt_set(ctx->priv_data, h264 ? "x264-params" : "x265-params", params.c_str(), 0);
    }

    // The submit thread is raised, and x264 starts its slice threads here: they would inherit that and
    // take the cores from the canvas threads whenever a burst of encoding (the first key frames) meets a
    // frame being drawn. A canvas that misses its slot repeats a frame; an encoder a frame behind has its
    // queue.
    int err = 0;
    startThreadsAtNormalPriority([&] { err = avcodec_open2(ctx, encoder, nullptr); });
    if (err < 0) return std::unexpected(EncoderError::createFailed(err));
    if (!prores && ctx->extradata && ctx->extradata_size > 0)
        codec->headerRecord = recordFromUnits(
            profile_.codec, AnnexB::split({ctx->extradata, static_cast<std::size_t>(ctx->extradata_size)}));
    codec_ = std::move(codec);
    return {};
}

void VideoEncoder::encodeAsync(VideoFrame frame, MediaTime pts, std::int64_t frameIndex) {
    if (closed_.load()) return;
    {
        std::lock_guard hold(waitingLock_);
        // A late canvas hands its last picture over again for each slot it missed: the same buffer as
        // the frame taken before.
        const bool repeat =
            frame.owner && !lastTaken_.owner_before(frame.owner) && !frame.owner.owner_before(lastTaken_);
        if (pending_.load() >= backlogLimit_) {
            // Something must go, and a repeat goes before a picture the viewers have not seen: the new
            // frame when it is one, else a repeat still waiting, whose place the new picture takes.
            auto waitingRepeat =
                std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.repeat; });
            {
                std::lock_guard guard(countersLock_);
                ++counters_.droppedBeforeEncode;
            }
            if (repeat || waitingRepeat == waiting_.end()) return;
            waiting_.erase(waitingRepeat);
            lastTaken_ = frame.owner;
            waiting_.push_back(Waiting{std::move(frame), pts, frameIndex, false});
            return;
        }
        pending_.fetch_add(1);
        lastTaken_ = frame.owner;
        waiting_.push_back(Waiting{std::move(frame), pts, frameIndex, repeat});
    }
    // One job per frame taken; a picture that takes a repeat's place takes its job too.
    submitQueue_.async([this] {
        Waiting next;
        {
            std::lock_guard hold(waitingLock_);
            next = std::move(waiting_.front());
            waiting_.erase(waiting_.begin());
        }
        const auto start = HostClock::now();
        encode(next.frame, next.pts, next.frameIndex);
        const double ms = HostClock::seconds(HostClock::now() - start) * 1000;
        {
            std::lock_guard guard(countersLock_);
            counters_.maxSubmitMs = std::max(counters_.maxSubmitMs, ms);
        }
        pending_.fetch_sub(1);
    });
}

void VideoEncoder::encode(const VideoFrame& frame, MediaTime pts, std::int64_t frameIndex) {
    if (!codec_) return;
    if (codec_->needsReopen && !open()) return;
    Codec& c = *codec_;
    {
        std::lock_guard guard(countersLock_);
        ++counters_.framesIn;
    }

    AVFrame* picture = c.picture.get();
    // Whatever the last frame left (buffers, side data) goes whichever way this one ends.
    struct Unref {
        AVFrame* frame;
        ~Unref() { av_frame_unref(frame); }
    } unref{picture};
    if (!frame.luma || !frame.chroma || frame.width <= 0 || frame.height <= 0) {
        std::lock_guard guard(countersLock_);
        ++counters_.errors;
        return;
    }
    if (c.pixelFormat == AV_PIX_FMT_NV12 && frame.width == profile_.width &&
        frame.height == profile_.height) {
        // The codec references the caller's planes for as long as it needs them.
        picture->format = AV_PIX_FMT_NV12;
        picture->width = frame.width;
        picture->height = frame.height;
        picture->data[0] = const_cast<std::uint8_t*>(frame.luma);
        picture->linesize[0] = frame.lumaStride;
        picture->data[1] = const_cast<std::uint8_t*>(frame.chroma);
        picture->linesize[1] = frame.chromaStride;
        auto* keep = new std::shared_ptr<const void>(frame.owner);
        picture->buf[0] = av_buffer_create(
            const_cast<std::uint8_t*>(frame.luma), static_cast<std::size_t>(frame.lumaStride) * frame.height,
            [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); },
            keep, AV_BUFFER_FLAG_READONLY);
        if (!picture->buf[0]) delete keep;
    } else {
        picture->format = c.pixelFormat;
        picture->width = profile_.width;
        picture->height = profile_.height;
        c.sws = sws_getCachedContext(c.sws, frame.width, frame.height, AV_PIX_FMT_NV12, profile_.width,
                                     profile_.height, c.pixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!c.sws || av_frame_get_buffer(picture, 0) < 0) {
            std::lock_guard guard(countersLock_);
            ++counters_.errors;
            return;
        }
        const std::uint8_t* src[4] = {frame.luma, frame.chroma, nullptr, nullptr};
        const int srcStride[4] = {frame.lumaStride, frame.chromaStride, 0, 0};
        sws_scale(c.sws, src, srcStride, 0, frame.height, picture->data, picture->linesize);
    }

    if (profile_.codec != VideoCodec::prores422) {
        // A request that meets a cadence key frame stays pending and forces the next frame as well. The
        // cadence counts the frames given to the encoder: when the one on the slot was skipped before
        // encoding, the next frame encoded takes its place rather than leaving a group twice as long.
        const std::int64_t slot = frameIndex / gopFrames_;
        bool force = slot != lastCadenceSlot_;
        lastCadenceSlot_ = slot;
        if (!force && forceNext_.exchange(false)) force = true;
        if (force) picture->pict_type = AV_PICTURE_TYPE_I;
    }
    picture->pts = c.nextCounter++;
    c.inFlight.emplace_back(picture->pts, pts);
    c.decodeTimes.push_back(pts);

    if (avcodec_send_frame(c.ctx, picture) < 0) {
        c.inFlight.pop_back();
        c.decodeTimes.pop_back();
        std::lock_guard guard(countersLock_);
        ++counters_.errors;
        return;
    }
    drain(false);
}

void VideoEncoder::drain(bool final) {
    Codec& c = *codec_;
    if (final) avcodec_send_frame(c.ctx, nullptr);
    AVPacket* packet = c.packet.get();
    for (;;) {
        int err = avcodec_receive_packet(c.ctx, packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
        if (err < 0) {
            std::lock_guard guard(countersLock_);
            ++counters_.errors;
            break;
        }
        handleOutput(packet);
        av_packet_unref(packet);
    }
}

void VideoEncoder::handleOutput(AVPacket* packet) {
    Codec& c = *codec_;
    auto found = std::find_if(c.inFlight.begin(), c.inFlight.end(),
                              [&](const auto& entry) { return entry.first == packet->pts; });
    if (found == c.inFlight.end() || c.decodeTimes.empty() || !packet->data || packet->size <= 0) {
        std::lock_guard guard(countersLock_);
        ++counters_.errors;
        return;
    }
    const MediaTime pts = found->second;
    c.inFlight.erase(found);
    MediaTime decodeTime = c.decodeTimes.front();
    c.decodeTimes.pop_front();

    const bool keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const std::span<const std::uint8_t> payload(packet->data, static_cast<std::size_t>(packet->size));
    Bytes data;
    std::optional<Bytes> record;
    if (profile_.codec == VideoCodec::prores422) {
        data.assign(payload.begin(), payload.end());
        record = Bytes{};
    } else {
        // Samples carry length-prefixed slices; parameter sets belong in the configuration record.
        auto units = AnnexB::split(payload);
        data.reserve(payload.size() + 4 * units.size());
        for (auto unit : units) {
            if (isParameterSet(profile_.codec, unit[0]) || isAccessUnitDelimiter(profile_.codec, unit[0]))
                continue;
            AnnexB::appendLengthPrefixed(data, unit);
        }
        record = recordFromUnits(profile_.codec, units);
        if (!record) record = c.headerRecord;
    }

    std::optional<VideoFormat> current;
    {
        std::lock_guard guard(formatLock_);
        if ((!format_ || keyframe) && record && (!format_ || *record != format_->configurationRecord))
            format_ =
                VideoFormat{profile_.codec,       profile_.width, profile_.height, static_cast<double>(fps_),
                            profile_.bitrateKbps, *record};
        current = format_;
    }
    if (!current) return;
    {
        std::lock_guard guard(countersLock_);
        ++counters_.framesOut;
        counters_.bytesOut += static_cast<std::int64_t>(data.size());
        if (keyframe) ++counters_.keyframesOut;
    }

    const MediaTime frameDuration = MediaTime::make(1, fps_);
    MediaTime dts = pts;
    if (profile_.bFrames && profile_.codec != VideoCodec::prores422)
        dts = decodeTime - MediaTime::make(3, fps_); // room for reordered frames ahead of their display
    auto encoded = std::make_shared<const EncodedPacket>(TrackID::video(profile_.id), pts, dts, frameDuration,
                                                         keyframe, std::move(data), current, std::nullopt);
    if (onPacket_) onPacket_(std::move(encoded));
}

void VideoEncoder::flush() {
    submitQueue_.sync([this] {
        if (!codec_ || codec_->needsReopen) return;
        drain(true);
        // A drained codec takes no more frames; the next frame opens it again.
        codec_->needsReopen = true;
    });
}

void VideoEncoder::invalidate() {
    closed_.store(true);
    submitQueue_.sync([this] {
        if (!codec_) return;
        if (!codec_->needsReopen) drain(true);
        codec_.reset();
    });
}

std::optional<VideoFormat> VideoEncoder::format() const {
    std::lock_guard guard(formatLock_);
    return format_;
}

VideoEncoder::Counters VideoEncoder::counters() const {
    std::lock_guard guard(countersLock_);
    return counters_;
}

} // namespace divezuz
