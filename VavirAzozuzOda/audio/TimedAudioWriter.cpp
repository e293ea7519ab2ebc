/*
 * Keeps a ring's contents lined up with the timestamps of incoming audio. write() compares each
 * block's position with the ring's end and then fills a gap, re-anchors, or feeds a smoothed
 * deviation that sets the resampling ratio. writeChunk() copies or interpolates the samples at
 * that ratio. The last three input frames are kept in history_ so that interpolation runs on
 * across chunks.
 */
#include "VavirAzozuzOda/audio/TimedAudioWriter.h"

#include "VavirAzozuzOda/audio/AudioClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz {

namespace {
constexpr int kMaxProduced = 4156;
constexpr double kCorrectionPerFrame = 4e-5;
} // namespace

TimedAudioWriter::TimedAudioWriter(AudioRing& ring)
    : ring_(ring), scratch_(new float[2 * kScratchFrames]()), joined_(new float[2 * kJoinedFrames]()) {}

void TimedAudioWriter::clearResampler() {
    deviation_.store(0, std::memory_order_relaxed);
    ratio_.store(1.0, std::memory_order_relaxed);
    correcting_ = false;
    // nextX_ is the next read position in a line of three history frames followed by the new
    // input, so 3 means the first new frame.
    nextX_ = 3.0;
    history_.fill(0);
}

void TimedAudioWriter::reanchor(std::int64_t position) {
    ring_.reset(position);
    started_ = true;
    clearResampler();
}

// Capture-queue code: allocates nothing and never waits.
void TimedAudioWriter::write(const float* interleaved, std::int64_t frames, std::int64_t position) {
    if (frames <= 0) return;
    if (started_) {
        // Positive when the writer is ahead of the timestamps. The first term counts frames
        // received but not yet written out.
        const double error = (3.0 - nextX_) + static_cast<double>(ring_.end() - position);
        // A moderate forward gap is filled with silence, keeping what the ring holds. A jump
        // backwards, or a gap of half the ring or more, re-anchors instead.
        if (error < -static_cast<double>(resyncFrames) &&
            -error < static_cast<double>(ring_.capacity() / 2)) {
            ring_.appendSilence(std::llround(-error));
            resyncs_.fetch_add(1, std::memory_order_relaxed);
            clearResampler();
        } else if (std::abs(error) > static_cast<double>(resyncFrames)) {
            reanchor(position);
            resyncs_.fetch_add(1, std::memory_order_relaxed);
        } else {
            deviation_.store(0.1 * error + 0.9 * deviation(), std::memory_order_relaxed);
        }
    }
    if (!started_) reanchor(position);

    const double d = deviation();
    const double band = deadbandFrames;
    const auto formula = [&] { return (d > 0 ? d - 0.5 * band : d + 0.5 * band) * kCorrectionPerFrame; };
    double correction = 0;
    // Correction starts beyond 48 frames of deviation and lasts until it falls below 24, so it
    // does not flicker at one threshold. A deviation of 60 gives 36 * 4e-5 = 0.00144; 100 would
    // give 0.00304 and is limited to 0.002. A ratio above 1 yields fewer frames, which pulls a
    // writer that is ahead back.
    if (std::abs(d) > band) {
        correcting_ = true;
        correction = formula();
    } else if (std::abs(d) < 0.5 * band) {
        correcting_ = false;
    } else if (correcting_) {
        correction = formula();
    }
    ratio_.store(1.0 + std::clamp(correction, -maxCorrection, maxCorrection), std::memory_order_relaxed);

    while (frames > 0) {
        const int chunk = static_cast<int>(std::min<std::int64_t>(frames, kChunkFrames));
        writeChunk(interleaved, chunk);
        interleaved += 2 * chunk;
        frames -= chunk;
    }
}

void TimedAudioWriter::writeChunk(const float* input, int m) {
    const double r = ratio();
    // At unit ratio and a whole position no interpolation is needed. Up to two history frames
    // still owed go out first: nextX_ 1 means two, 2 means one.
    if (r == 1.0 && (nextX_ == 1.0 || nextX_ == 2.0 || nextX_ == 3.0)) {
        const int pending = 3 - static_cast<int>(nextX_);
        if (pending > 0) ring_.append(history_.data() + 2 * (3 - pending), pending);
        ring_.append(input, m);
        framesWritten_.fetch_add(m + pending, std::memory_order_relaxed);
        nextX_ = 3.0;
    } else {
        float* joined = joined_.get();
        std::memcpy(joined, history_.data(), sizeof(float) * 6);
        std::memcpy(joined + 6, input, sizeof(float) * 2 * static_cast<std::size_t>(m));
        float* out = scratch_.get();
        double x = nextX_;
        int produced = 0;
        // The cubic reads frames k - 1 to k + 2, and x below m + 1 keeps the last of them inside
        // the m + 3 joined frames. At the default limit a full chunk yields at most 4105 frames,
        // below the cap.
        while (x < m + 1 && produced < kMaxProduced) {
            const int k = static_cast<int>(x);
            const float t = static_cast<float>(x - k);
            for (int ch = 0; ch < 2; ++ch) {
                const float ym1 = joined[2 * (k - 1) + ch];
                const float y0 = joined[2 * k + ch];
                const float y1 = joined[2 * (k + 1) + ch];
                const float y2 = joined[2 * (k + 2) + ch];
                // A cubic through y0 at t = 0 and y1 at t = 1, with the outer points shaping the
                // slopes.
                out[2 * produced + ch] =
                    y0 + t * (0.5f * (y1 - ym1) + t * (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2 +
                                                       t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
            }
            ++produced;
            x += r;
        }
        // Moves the position back by m because the joined line will start m frames later in the
        // next chunk.
        nextX_ = x - m;
        ring_.append(out, produced);
        framesWritten_.fetch_add(produced, std::memory_order_relaxed);
    }

    if (m >= 3) {
        std::memcpy(history_.data(), input + 2 * (m - 3), sizeof(float) * 6);
    } else if (m == 2) {
        // Short chunks keep the newest old frames, so history_ still ends with the last three in
        // order.
        history_ = {history_[4], history_[5], input[0], input[1], input[2], input[3]};
    } else {
        history_ = {history_[2], history_[3], history_[4], history_[5], input[0], input[1]};
    }
}

} // namespace divezuz

namespace divezuz {

// Converts the media time to a frame position and leaves the rest to the other overload.
void TimedAudioWriter::write(const float* interleaved, std::int64_t frames, const MediaTime& pts) {
    write(interleaved, frames, AudioClock::position(pts));
}

} // namespace divezuz
