#pragma once
/// Follows the monitor ring's write position at a fixed latency, for one consumer.

#include "VavirAzozuzOda/audio/AudioRing.h"

#include <atomic>
#include <cstdint>

namespace divezuz {

class MonitorReader {
public:
    explicit MonitorReader(const AudioRing& ring) : ring_(ring) {}

    /// Fills `frames` interleaved stereo frames and returns how many the ring supplied (the rest is
    /// zero). Real-time: never locks, allocates or waits. One consumer only.
    std::int64_t pull(float* into, std::int64_t frames);

    int resyncs() const { return resyncCount_.load(std::memory_order_relaxed); }
    std::int64_t cursor() const { return cursor_; }

    /// How far behind the writer reading is held; the owner may change it at any time.
    void setTargetLatencyFrames(std::int64_t frames) {
        targetLatencyFrames_.store(frames, std::memory_order_relaxed);
    }
    std::int64_t targetLatencyFrames() const { return targetLatencyFrames_.load(std::memory_order_relaxed); }

private:
    const AudioRing& ring_;
    std::atomic<std::int64_t> targetLatencyFrames_{2048};
    std::int64_t cursor_ = -1;
    std::atomic<int> resyncCount_{0};
};

} // namespace divezuz
