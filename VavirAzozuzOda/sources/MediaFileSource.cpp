#include "VavirAzozuzOda/sources/MediaFileSource.h"

#include "VavirAzozuzOda/audio/PCMConverter.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/foundation/RegularFile.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/ScalerFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace divezuz {

namespace {

// One thread decodes a picture up to 1080p30 in a fraction of its frame time, and a second one
// (frame threads) costs about a tenth more CPU in hand-offs; larger or faster files need it.
int decoderThreads(const AVStream* stream) {
    const AVRational rate = stream->avg_frame_rate;
    const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30;
    const double pixelsPerSecond = double(stream->codecpar->width) * stream->codecpar->height * fps;
    return pixelsPerSecond > 1920.0 * 1088 * 30.5 ? 2 : 1;
}

// The demuxer of one thread: the file is opened by us as a regular file (never a device, FIFO or
// a protocol name) and handed to libavformat by its /proc path, with only the file protocol allowed.
struct Input {
    std::optional<RegularFile> file;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    int stream = -1;
    double origin = 0;   // seconds that count as the file's start
    double duration = 0; // seconds, the longest stream

    ~Input() {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    /// Why the file gives nothing of `type`, as the end of a sentence ("it is empty"); `noStream`
    /// when the file opened but holds no stream of that type.
    std::expected<void, std::string> open(const std::filesystem::path& path, AVMediaType type,
                                          bool& noStream) {
        noStream = false;
        auto opened = RegularFile::open(path, std::numeric_limits<std::uint64_t>::max());
        if (!opened) return std::unexpected(opened.error().message());
        file = std::move(*opened);
        // FFmpeg calls an empty file only "invalid data"; the size says it plainly.
        if (file->size() == 0) return std::unexpected(std::string("it is empty (0 bytes)"));
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const std::string url = "file:" + file->procPath().string();
        const int rc = avformat_open_input(&format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        // An MP4 whose recording was cut off before its index (moov) was written ends up here too.
        if (rc == AVERROR_INVALIDDATA)
            return std::unexpected(std::string("it is damaged or not a media file (an MP4 or MOV cut off "
                                               "before its end has no index)"));
        if (rc < 0) return std::unexpected(avText(rc));
        if (avformat_find_stream_info(format, nullptr) < 0)
            return std::unexpected(std::string("its streams can’t be read"));
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(format, type, -1, -1, &codec, 0);
        if (stream == AVERROR_STREAM_NOT_FOUND) {
            noStream = true;
            return std::unexpected(std::string("it holds no such stream"));
        }
        if (stream < 0 || !codec) return std::unexpected(std::string("its format can’t be decoded here"));
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0)
            return std::unexpected(std::string("its format can’t be decoded here"));
        decoder->thread_count = decoderThreads(format->streams[stream]);
        if (const int opened = avcodec_open2(decoder, codec, nullptr); opened < 0)
            return std::unexpected(avText(opened));
        origin = format->start_time == AV_NOPTS_VALUE ? 0 : double(format->start_time) / AV_TIME_BASE;
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            duration = double(format->duration) / AV_TIME_BASE;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* s = format->streams[i];
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
                duration = std::max(duration, double(s->duration) * av_q2d(s->time_base));
        }
        if (!(duration > 0)) duration = 1.0;
        return {};
    }

    static std::string avText(int code) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        return text;
    }

    double seconds(const AVFrame* frame) const {
        const std::int64_t pts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts == AV_NOPTS_VALUE) return 0;
        return double(pts) * av_q2d(format->streams[stream]->time_base) - origin;
    }

    void rewind() {
        av_seek_frame(format, -1, format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time,
                      AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
    }
};

std::optional<PCMFormat> pcmFormat(const AVFrame* frame) {
    PCMFormat f;
    f.sampleRate = frame->sample_rate;
    f.channels = frame->ch_layout.nb_channels;
    switch (static_cast<AVSampleFormat>(frame->format)) {
    case AV_SAMPLE_FMT_U8P:
        f.planar = true;
        [[fallthrough]];
    case AV_SAMPLE_FMT_U8:
        f.sample = PCMSampleFormat::u8;
        break;
    case AV_SAMPLE_FMT_S16P:
        f.planar = true;
        [[fallthrough]];
    case AV_SAMPLE_FMT_S16:
        f.sample = PCMSampleFormat::s16;
        break;
    case AV_SAMPLE_FMT_S32P:
        f.planar = true;
        [[fallthrough]];
    case AV_SAMPLE_FMT_S32:
        f.sample = PCMSampleFormat::s32;
        break;
    case AV_SAMPLE_FMT_FLTP:
        f.planar = true;
        [[fallthrough]];
    case AV_SAMPLE_FMT_FLT:
        f.sample = PCMSampleFormat::f32;
        break;
    case AV_SAMPLE_FMT_DBLP:
        f.planar = true;
        [[fallthrough]];
    case AV_SAMPLE_FMT_DBL:
        f.sample = PCMSampleFormat::f64;
        break;
    default:
        return std::nullopt;
    }
    return f;
}

std::chrono::steady_clock::time_point steadyAt(std::uint64_t ticks) {
    // HostClock and steady_clock both read CLOCK_MONOTONIC.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ticks));
}

// Host ticks of `seconds` after `start`; seconds may be negative (priming before the first frame).
std::uint64_t after(std::uint64_t start, double seconds) {
    const double ticks = double(start) + seconds * double(HostClock::ticksPerSecond);
    return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 0;
}

} // namespace

MediaFileSource::MediaFileSource(const Uuid& id, std::filesystem::path path)
    : path_(std::move(path)), ring_(id, 2.5) {}

MediaFileSource::~MediaFileSource() {
    stop();
}

double MediaFileSource::readerSleepSeconds(double ahead) {
    return ahead > kMaxAhead ? ahead - kResumeAhead : 0;
}

Size MediaFileSource::convertedSize(int width, int height, ShownScale::Fraction shown) {
    if (!(shown.across <= 0.5 && shown.up <= 0.5)) return Size(width, height);
    auto side = [](int whole, double fraction) {
        const int drawn = int(std::ceil(double(whole) * fraction));
        return std::clamp((drawn + 1) & ~1, 2, whole);
    };
    return Size(side(width, shown.across), side(height, shown.up));
}

std::optional<std::string> MediaFileSource::problem() const {
    std::lock_guard lock(pictureMutex_);
    return problem_;
}

Size MediaFileSource::nativeSize() const {
    std::lock_guard lock(pictureMutex_);
    return size_;
}

std::optional<Image> MediaFileSource::image(const SourceTime&) const {
    const std::uint64_t now = HostClock::now();
    std::lock_guard lock(pictureMutex_);
    bool promoted = false;
    while (!queued_.empty() && queued_.front().due <= now) {
        latest_ = queued_.front().picture;
        size_ = queued_.front().size;
        queued_.pop_front();
        promoted = true;
    }
    if (promoted) queueSpace_.notify_all();
    return latest_;
}

bool MediaFileSource::render(int frames, const MediaTime& at, const MediaTime& origin, float* into) {
    return ring_.render(frames, at, origin, into);
}

void MediaFileSource::start() {
    std::lock_guard lifecycle(lifecycle_);
    if (running_.load()) return;
    // The previous run's threads were joined by stop(); nothing else writes to the ring.
    running_.store(true);
    startTicks_.store(HostClock::now());
    ring_.discontinuity();
    video_ = std::thread([this] { videoLoop(); });
    audio_ = std::thread([this] { audioLoop(); });
}

void MediaFileSource::stop() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard wait(waitMutex_);
        running_.store(false);
    }
    wake_.notify_all();
    { std::lock_guard lock(pictureMutex_); }
    queueSpace_.notify_all();
    if (video_.joinable()) video_.join();
    if (audio_.joinable()) audio_.join();
}

bool MediaFileSource::waitUntil(std::uint64_t ticks) {
    std::unique_lock lock(waitMutex_);
    wake_.wait_until(lock, steadyAt(ticks), [this] { return !running_.load(); });
    return running_.load();
}

void MediaFileSource::videoLoop() {
    setCurrentThreadName("rurezov.mediafile.video");
    Input input;
    bool noStream = false;
    if (auto opened = input.open(path_, AVMEDIA_TYPE_VIDEO, noStream); !opened) {
        // A file of sound alone shows nothing by nature; any other failure is said where the user looks.
        if (!noStream) {
            std::lock_guard lock(pictureMutex_);
            problem_ = fmt::format("“{}” can’t be played: {}.", path_.filename().string(), opened.error());
        }
        return;
    }
    {
        std::lock_guard lock(pictureMutex_);
        problem_.reset();
    }
    loopSeconds_.store(input.duration);
    const std::uint64_t start = startTicks_.load();
    const AVRational rate = input.format->streams[input.stream]->avg_frame_rate;
    const double frameSeconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::shared_ptr<PixelBufferPool> pool;

    auto deliver = [&](std::int64_t pass) {
        const std::uint64_t due = after(start, double(pass) * input.duration + input.seconds(frame));
        // A picture already a frame late is never shown: decoding goes on, converting is skipped.
        if (after(due, frameSeconds) < HostClock::now()) return;
        const int fullWidth = (frame->width + 1) & ~1, fullHeight = (frame->height + 1) & ~1;
        const Size converted = convertedSize(fullWidth, fullHeight, shown_.take(HostClock::now()));
        const int width = int(converted.width), height = int(converted.height);
        if (!pool || pool->width() != width || pool->height() != height)
            pool = PixelBufferPool::make(width, height, PixelFormat::nv12VideoRange).value_or(nullptr);
        if (!pool) return;
        // Every byte is written below: a recycled buffer is neither cleared nor mapped afresh.
        PixelBufferRef buffer = pool->createBuffer();
        const auto pixels = AVPixelFormat(frame->format);
        // Made smaller, each converted pixel averages the area it covers: no texel is skipped, and it
        // costs less than the bilinear filter's wider taps (less than converting the frame whole).
        const bool smaller = width != fullWidth || height != fullHeight;
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, scalerFormat(pixels), width,
                                      height, AV_PIX_FMT_NV12, smaller ? SWS_AREA : SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
        if (!scaler) return;
        keepFullRange(scaler, pixels);
        std::uint8_t* planes[4] = {buffer->baseAddress(0), buffer->baseAddress(1), nullptr, nullptr};
        const int strides[4] = {int(buffer->bytesPerRow(0)), int(buffer->bytesPerRow(1)), 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        // Converted smaller, the picture still spans the file's size, where items fit and crop it.
        Image picture = Image::fromPixelBuffer(std::move(buffer));
        if (smaller)
            picture = picture.transformedBy(
                AffineTransform::scale(double(fullWidth) / width, double(fullHeight) / height));
        if (onPictureQueued_) onPictureQueued_(picture, due);
        std::unique_lock lock(pictureMutex_);
        while (running_.load() && queued_.size() >= kQueuedFrames) {
            const std::uint64_t now = HostClock::now();
            while (!queued_.empty() && queued_.front().due <= now) {
                latest_ = queued_.front().picture;
                size_ = queued_.front().size;
                queued_.pop_front();
            }
            if (queued_.size() < kQueuedFrames) break;
            queueSpace_.wait_until(lock, steadyAt(queued_.front().due));
        }
        queued_.push_back({std::move(picture), Size(fullWidth, fullHeight), due});
    };

    std::int64_t pass = 0;
    while (running_.load()) {
        const int rc = av_read_frame(input.format, packet);
        const bool end = rc < 0;
        if (!end && packet->stream_index != input.stream) {
            av_packet_unref(packet);
            continue;
        }
        avcodec_send_packet(input.decoder, end ? nullptr : packet);
        av_packet_unref(packet);
        while (running_.load() && avcodec_receive_frame(input.decoder, frame) == 0) {
            deliver(pass);
            av_frame_unref(frame);
        }
        if (end) {
            // Every pass lasts the file's duration, like the sound's.
            input.rewind();
            ++pass;
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

void MediaFileSource::audioLoop() {
    setCurrentThreadName("rurezov.mediafile.audio");
    Input input;
    bool noStream = false;
    // No sound: the mixer sees misses. The picture's thread says why the file cannot be played.
    if (!input.open(path_, AVMEDIA_TYPE_AUDIO, noStream)) return;
    const std::uint64_t start = startTicks_.load();
    PCMConverter converter;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t pass = 0;
    bool heard = false;
    while (running_.load()) {
        const int rc = av_read_frame(input.format, packet);
        const bool end = rc < 0;
        if (!end && packet->stream_index != input.stream) {
            av_packet_unref(packet);
            continue;
        }
        avcodec_send_packet(input.decoder, end ? nullptr : packet);
        av_packet_unref(packet);
        while (running_.load() && avcodec_receive_frame(input.decoder, frame) == 0) {
            const std::uint64_t due = after(start, double(pass) * input.duration + input.seconds(frame));
            if (auto format = pcmFormat(frame)) {
                PCMBuffer buffer{*format, reinterpret_cast<const void* const*>(frame->extended_data),
                                 frame->nb_samples};
                if (auto samples = converter.convert(buffer)) {
                    ring_.push(samples->data(), std::int64_t(samples->size() / 2), HostClock::mediaTime(due));
                    heard = true;
                }
            }
            av_frame_unref(frame);
            const double ahead = (double(due) - double(HostClock::now())) / double(HostClock::ticksPerSecond);
            if (const double sleep = readerSleepSeconds(ahead); sleep > 0)
                waitUntil(after(HostClock::now(), sleep));
        }
        if (end) {
            // The next pass begins a whole file duration later: a shorter audio track leaves
            // silence (the writer fills the gap), never a drift against the pictures.
            if (!heard) waitUntil(after(start, double(pass + 1) * input.duration));
            heard = false;
            input.rewind();
            ++pass;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

} // namespace divezuz
