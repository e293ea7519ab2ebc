#pragma once
/// Writes time-stamped audio into an AudioRing: fills gaps with silence, re-anchors after jumps
/// and absorbs slow clock drift by resampling within a small ratio.

#include "VavirAzozuzOda/audio/AudioRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace divezuz {

struct MediaTime;

class TimedAudioWriter {
public:
    static constexpr int kChunkFrames = 4096;
    static constexpr int kScratchFrames = 4160;
    static constexpr int kJoinedFrames = 4104;

    explicit TimedAudioWriter(AudioRing& ring);
    TimedAudioWriter(const TimedAudioWriter&) = delete;
    TimedAudioWriter& operator=(const TimedAudioWriter&) = delete;

    /// One thread at a time (the source's capture queue). Allocates nothing.
    void write(const float* interleaved, std::int64_t frames, std::int64_t position);
    void write(const float* interleaved, std::int64_t frames, const MediaTime& pts);
    /// The next write takes its timestamp as a fresh anchor, without counting a resync.
    void discontinuity() { started_ = false; }

    std::int64_t resyncFrames = 960;
    double deadbandFrames = 48;
    double maxCorrection = 0.002;

    // Statistics, readable from any thread for display.
    int resyncs() const { return resyncs_.load(std::memory_order_relaxed); }
    std::int64_t framesWritten() const { return framesWritten_.load(std::memory_order_relaxed); }
    double deviation() const { return deviation_.load(std::memory_order_relaxed); }
    double ratio() const { return ratio_.load(std::memory_order_relaxed); }
    bool started() const { return started_; }
    bool correcting() const { return correcting_; }
    double nextX() const { return nextX_; }
    int chunkFrames() const { return kChunkFrames; }
    AudioRing& ring() const { return ring_; }

private:
    void reanchor(std::int64_t position);
    void clearResampler();
    void writeChunk(const float* input, int frames);

    AudioRing& ring_;
    std::atomic<int> resyncs_{0};
    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<double> deviation_{0};
    std::atomic<double> ratio_{1.0};
    bool started_ = false;
    bool correcting_ = false;
    double nextX_ = 3.0;
    std::array<float, 6> history_{};
    std::unique_ptr<float[]> scratch_;
    std::unique_ptr<float[]> joined_;
};

} // namespace divezuz
