/*
 * Decodes a stinger clip once in full to count its frames and keep the first ones and the last,
 * then again for each playback into a ring that render threads read. Each start raises a
 * generation number, and ring frames carry the pass they were decoded for, so frames made ahead
 * for the next playback are not taken for the running one's. Render threads record the newest
 * index asked for, which tells the decoder which slots it may overwrite. A slot's reader count
 * keeps its image in place while it is copied.
 */
#include "VavirAzozuzOda/compositor/StingerPlayer.h"

#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"
#include "platform/media/ScalerFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>

namespace divezuz {

// FFmpeg state for one file, used by one thread at a time: prepare() first, then run(). When
// open() stops half way the later pointers are still null, which the free calls in the destructor
// accept.
struct StingerPlayer::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scale = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Set once the file has run out and the codec has been told; it then gives up the frames it
    // still holds and takes no packets until rewind().
    bool draining = false;
    /// Index of the next frame receive() hands out.
    std::int64_t next = 0;

    ~Decoder() {
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const std::filesystem::path& file) {
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        const AVCodecParameters* params = format->streams[stream]->codecpar;
        // FFmpeg's own VP9 decoder drops the alpha channel WebM carries beside the picture; libvpx
        // keeps it.
        const AVCodec* decoder =
            params->codec_id == AV_CODEC_ID_VP9 ? avcodec_find_decoder_by_name("libvpx-vp9") : nullptr;
        if (!decoder) decoder = avcodec_find_decoder(params->codec_id);
        if (!decoder) return false;
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, params) < 0) return false;
        codec->thread_count = 0;
        if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }

    /// Decodes the next frame into `frame`; false at the end or on an error.
    bool advance() {
        // The codec may need several packets before a frame comes out, so it is asked for a frame
        // first and fed only when it answers EAGAIN. At the end of the file a null packet starts
        // the draining, and the loop goes on until the held frames are out.
        while (true) {
            int got = avcodec_receive_frame(codec, frame);
            if (got == 0) {
                ++next;
                return true;
            }
            if (got != AVERROR(EAGAIN)) return false;
            if (draining) return false;
            int read = av_read_frame(format, packet);
            if (read < 0) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Packets of other streams, such as sound, are dropped; each packet read holds a
            // reference that has to be released before the next read.
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }

    /// The next decoded frame as premultiplied sRGB RGBA; none at the end or on an error.
    std::optional<BitmapRef> receive(bool& alpha) {
        if (!advance()) return std::nullopt;
        return convert(alpha);
    }

    // `alpha` is raised but not lowered here, so after a whole pass it tells whether any frame's
    // pixel format had an alpha channel.
    BitmapRef convert(bool& alpha) {
        const int w = frame->width, h = frame->height;
        auto format = AVPixelFormat(frame->format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        bool hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
        alpha = alpha || hasAlpha;
        // Keeps the scaler while size and format stay the same and replaces it when a frame
        // differs from the one before.
        scale = sws_getCachedContext(scale, w, h, scalerFormat(format), w, h, AV_PIX_FMT_RGBA, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
        auto bitmap = std::make_shared<Bitmap>(w, h);
        if (!scale) return bitmap;
        // A file that does not name its matrix is judged by height: 720 lines or more count as
        // BT.709, fewer as SMPTE 170M.
        int space = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace
                    : h >= 720                                 ? AVCOL_SPC_BT709
                                                               : AVCOL_SPC_SMPTE170M;
        int full = frame->color_range == AVCOL_RANGE_JPEG || scalerFormat(format) != format ? 1 : 0;
        const int* coefficients = sws_getCoefficients(space);
        // The output is full-range BT.709; the last three values leave brightness, contrast and
        // saturation alone, 1 << 16 being 1.0 in fixed point.
        sws_setColorspaceDetails(scale, coefficients, full, sws_getCoefficients(AVCOL_SPC_BT709), 1, 0,
                                 1 << 16, 1 << 16);
        std::uint8_t* planes[4] = {bitmap->pixels.data(), nullptr, nullptr, nullptr};
        int strides[4] = {int(bitmap->bytesPerRow()), 0, 0, 0};
        sws_scale(scale, frame->data, frame->linesize, 0, h, planes, strides);
        if (hasAlpha) {
            // Pictures are premultiplied everywhere downstream.
            for (std::size_t i = 0; i < bitmap->pixels.size(); i += 4) {
                unsigned a = bitmap->pixels[i + 3];
                // Adding 127 rounds to the nearest: colour 200 at alpha 128 gives (25600 + 127) /
                // 255 = 100. Alpha 255 leaves the colour as it was and alpha 0 makes it 0.
                for (int c = 0; c < 3; ++c)
                    bitmap->pixels[i + std::size_t(c)] =
                        std::uint8_t((bitmap->pixels[i + std::size_t(c)] * a + 127) / 255);
            }
        }
        return bitmap;
    }

    bool rewind() {
        if (av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0) < 0)
            return false;
        // Without the flush the codec would still hand out frames from before the seek, and would
        // refuse packets after a drain.
        avcodec_flush_buffers(codec);
        draining = false;
        next = 0;
        return true;
    }
};

namespace {

// 24 bits hold the frame index plus one, which leaves 40 bits above them for the generation.
constexpr int kIndexBits = 24;
constexpr std::uint64_t kIndexMask = (std::uint64_t(1) << kIndexBits) - 1;

} // namespace

std::shared_ptr<StingerPlayer> StingerPlayer::prepare(const std::filesystem::path& file, std::string label,
                                                      DecodeHook hook) {
    std::shared_ptr<StingerPlayer> player(new StingerPlayer());
    player->path_ = label.empty() ? file.string() : std::move(label);
    player->hook_ = std::move(hook);
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->open(file)) return nullptr;
    AVStream* stream = decoder->format->streams[decoder->stream];
    // Falls back from the average rate to the stream's base rate, then to 30. A 90-frame clip at
    // 30 lasts 3 seconds.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    player->fps_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0;

    // One pass over the file: the frame count, the first frames and the last one.
    bool alpha = false;
    std::int64_t count = 0;
    BitmapRef last;
    while (auto bitmap = decoder->receive(alpha)) {
        if (count < kHeadFrames) player->head_.push_back(Image::fromBitmap(*bitmap));
        last = *bitmap;
        ++count;
    }
    // The limit keeps the last index plus one within the largest value frameAt() stores, so over()
    // can still see the end of the longest clip accepted.
    if (count == 0 || !last || std::uint64_t(count) >= kIndexMask) return nullptr;
    player->frameCount_ = count;
    player->hasAlpha_ = alpha;
    player->tail_ = Image::fromBitmap(last);
    player->duration_ = double(count) / player->fps_;
    if (!(player->duration_ > 0)) return nullptr;
    if (!decoder->rewind()) return nullptr;
    player->decoder_ = std::move(decoder);
    // Started last, because run() and the render threads read the frame count, the head and the
    // tail without a lock; none of them changes from here on. The raw pointer holds because the
    // destructor joins the thread.
    player->thread_ = std::thread([raw = player.get()] { raw->run(); });
    return player;
}

StingerPlayer::~StingerPlayer() {
    // Taking the mutex once after setting the flag means the decoder either sees the flag before
    // it sleeps or is already asleep when notified, so the wake-up cannot be lost.
    quit_.store(true);
    { std::lock_guard lock(wakeMutex_); }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StingerPlayer::start(std::uint64_t hostTicks) {
    startSeconds_.store(HostClock::seconds(hostTicks), std::memory_order_relaxed);
    playing_.store(true, std::memory_order_relaxed);
    // Raised last, with release order, so a thread that sees the new generation also sees its
    // start time and the playing flag. A notification missed for want of the lock costs at most
    // the decoder's wait timeout.
    generation_.fetch_add(1, std::memory_order_release);
    // Wakes the decoder without taking its lock: this runs while the compositor holds its own.
    wake_.notify_one();
}

void StingerPlayer::stop() {
    // The generation stays as it is: over() now holds for it, and the decoder turns to the pass
    // the next start will show.
    playing_.store(false, std::memory_order_release);
    wake_.notify_one();
}

std::int64_t StingerPlayer::requestedIn(std::uint64_t generation) const {
    std::uint64_t value = requested_.load(std::memory_order_acquire);
    // A value left by another playback says nothing about this one, so it reads as nothing asked
    // for yet.
    if (value >> kIndexBits != generation) return -1;
    return std::int64_t(value & kIndexMask) - 1;
}

std::optional<Image> StingerPlayer::frame(const SourceTime& time) const {
    double start = startSeconds_.load(std::memory_order_relaxed);
    const int rate = time.fps;
    // A 29.97 clip on a canvas of 30 fails this test and is taken by time.
    if (rate > 0 && std::abs(fps_ - rate) < 1e-6) {
        // The canvas draws at the clip's rate: frame i in the i-th slot from the first one at or after
        // the start, whatever rounding the times went through.
        double slot = (time.pts - time.origin).seconds() * rate;
        if (std::abs(slot - std::round(slot)) < 1e-3) {
            // At rate 30 with a start 0.05 s after the origin, ceil(1.5 − 0.001) = 2, so slot 2
            // shows frame 0 and slot 5 frame 3. The small subtraction keeps a start meant for a
            // slot from slipping to the next one.
            auto first = std::int64_t(std::ceil((start - time.origin.seconds()) * rate - 1e-3));
            return frameAt(std::llround(slot) - first);
        }
    }
    return frame(time.pts.seconds());
}

std::optional<Image> StingerPlayer::frame(double hostSeconds) const {
    double elapsed = hostSeconds - startSeconds_.load(std::memory_order_relaxed);
    if (!(elapsed >= -1e-9)) return std::nullopt;
    // The small addition keeps a time just short of a frame boundary from falling back a frame:
    // 2.9999999 frames elapsed gives frame 3.
    return frameAt(std::int64_t(std::floor(elapsed * fps_ + 1e-6)));
}

// Render threads: atomics only; a slot the decoder is writing is passed over, never waited for.
std::optional<Image> StingerPlayer::frameAt(std::int64_t index) const {
    std::uint64_t generation = generation_.load(std::memory_order_acquire);
    if (!playing_.load(std::memory_order_acquire) || generation == 0 || index < 0) return std::nullopt;
    // The index is capped so that it cannot spill into the generation bits. Frame 5 of playback 2
    // is stored as 2 << 24 | 6.
    const std::uint64_t asked = generation << kIndexBits | std::min(std::uint64_t(index) + 1, kIndexMask - 1);
    std::uint64_t seen = requested_.load(std::memory_order_relaxed);
    // Raises the shared value to the newest request of any canvas. This comes before the lookup,
    // so even a late or past-the-end request moves the decoder on.
    while (seen < asked && !requested_.compare_exchange_weak(seen, asked, std::memory_order_release)) {
    }
    if (index >= frameCount_ - 1) return tail_;
    if (index < std::int64_t(head_.size())) return head_[std::size_t(index)];
    // Walks back from the wanted frame to the newest one present, at most a ring's length. If 40
    // is wanted and 38 is the newest decoded, 40 and 39 miss, then 38 is returned and counted
    // late.
    for (std::int64_t want = index; want >= std::int64_t(head_.size()) && want > index - kRingFrames;
         --want) {
        Slot& slot = ring_[std::size_t(want % kRingFrames)];
        // A count of zero or more is raised by one to hold off the decoder, which claims a slot
        // only at exactly 0; a failed exchange reloads the count, and a negative one ends the try.
        int readers = slot.readers.load(std::memory_order_acquire);
        while (readers >= 0 &&
               !slot.readers.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire)) {
        }
        if (readers < 0) continue;
        std::optional<Image> found;
        if (slot.index.load(std::memory_order_acquire) == want &&
            slot.pass.load(std::memory_order_acquire) == generation)
            found = slot.image;
        slot.readers.fetch_sub(1, std::memory_order_release);
        if (!found) continue;
        if (want != index) late_.fetch_add(1, std::memory_order_relaxed);
        return found;
    }
    late_.fetch_add(1, std::memory_order_relaxed);
    return head_.back();
}

bool StingerPlayer::over(std::uint64_t generation) const {
    return generation == 0 || !playing_.load(std::memory_order_acquire) ||
           requestedIn(generation) >= frameCount_ - 1;
}

bool StingerPlayer::ready(std::int64_t index) const {
    std::uint64_t generation = generation_.load(std::memory_order_acquire);
    // Before a start, after a stop or past the last frame, the question is about the next
    // playback, whose frames carry the next generation.
    if (over(generation)) ++generation;
    if (index < 0) return false;
    if (index >= frameCount_ - 1 || index < std::int64_t(head_.size())) return true;
    const Slot& slot = ring_[std::size_t(index % kRingFrames)];
    return slot.index.load(std::memory_order_acquire) == index &&
           slot.pass.load(std::memory_order_acquire) == generation;
}

// Decoder thread: whether the slot's frame will not be shown again.
bool StingerPlayer::slotFree(std::int64_t index, std::uint64_t pass, std::uint64_t generation) const {
    if (index < 0 || pass < generation) return true;
    if (pass > generation) return false; // the next playback's, not shown yet
    // With frame 40 asked for, frame 36 may go and 37 stays for a canvas that lags.
    return over(generation) || index < requestedIn(generation) - kKeptBehind;
}

void StingerPlayer::run() {
    setCurrentThreadName("rurezov.stinger");
    bool alpha = false;
    std::uint64_t pass = 0;
    bool exhausted = false;
    // Every playback starts from the first frame; those come from the kept head, so the decoder only
    // steps over them.
    const auto begin = [&](std::uint64_t next) {
        pass = next;
        exhausted = false;
        // A decoder still at frame 0, as after prepare(), needs no seek.
        if (decoder_->next != 0 && !decoder_->rewind()) return false;
        while (decoder_->next < std::int64_t(head_.size()))
            if (!decoder_->advance()) break;
        return true;
    };
    // The first start's frames, decoded before it.
    if (!begin(1)) return;
    while (!quit_.load()) {
        const std::uint64_t generation = generation_.load(std::memory_order_acquire);
        std::uint64_t want = pass;
        if (pass < generation) {
            // A start came before the decoder was ready for it: the running playback needs its frames.
            want = generation;
        } else if (pass == generation && (exhausted || over(generation))) {
            // This playback has all it needs: on to the next one's.
            want = generation + 1;
        }
        // When the decoder has finished a pass that is still being shown, the next pass fills the
        // ring slot by slot, as slotFree() lets go of the shown frames.
        if (want != pass && !begin(want)) break;
        // A clip no longer than the kept head is exhausted as soon as begin() returns, and nothing
        // of it goes into the ring.
        exhausted = exhausted || decoder_->next >= frameCount_;

        bool worked = false;
        // Read before receive(), which advances it. Frame 36 lands in slot 12, where frame 12 was.
        const std::int64_t index = decoder_->next;
        Slot& slot = ring_[std::size_t(index % kRingFrames)];
        if (!exhausted && slotFree(slot.index.load(std::memory_order_acquire),
                                   slot.pass.load(std::memory_order_acquire), generation)) {
            if (hook_) hook_(index);
            int idle = 0;
            // Fails while a render thread is copying the image; the decoder then sleeps briefly
            // and tries again.
            if (slot.readers.compare_exchange_strong(idle, -1, std::memory_order_acquire)) {
                if (auto bitmap = decoder_->receive(alpha)) {
                    slot.image = Image::fromBitmap(*bitmap);
                    // The pass goes in before the index because ready() reads the index first and
                    // takes no claim on the slot.
                    slot.pass.store(pass, std::memory_order_release);
                    slot.index.store(index, std::memory_order_release);
                } else {
                    exhausted = true;
                }
                slot.readers.store(0, std::memory_order_release);
                worked = true;
            }
        }
        if (!worked) {
            // Render threads move on without waking the decoder: it looks again shortly while a clip
            // plays. Waiting for a start, it is woken by it.
            const bool waiting = pass > generation_.load(std::memory_order_acquire);
            std::unique_lock lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(waiting ? 200 : 4), [&] {
                return quit_.load() || (waiting && pass <= generation_.load(std::memory_order_acquire));
            });
        }
    }
}

} // namespace divezuz
