/*
 * Copies blocks from the ring at its own cursor, and jumps to the target distance behind the
 * writer when too little or too much is waiting.
 */
#include "VavirAzozuzOda/audio/MonitorReader.h"

#include <algorithm>

namespace divezuz {

// Real-time: atomics and one ring read.
std::int64_t MonitorReader::pull(float* into, std::int64_t frames) {
    const std::int64_t end = ring_.end();
    // The floor grows with the request: 512 frames need at least 2,048, so a small target cannot
    // cause constant resyncs.
    const std::int64_t latency = std::max(targetLatencyFrames(), 2 * frames + 1024);
    const std::int64_t available = end - cursor_;
    if (cursor_ < 0 || available < frames || available > 3 * latency) {
        cursor_ = end - latency;
        resyncCount_.fetch_add(1, std::memory_order_relaxed);
    }
    const std::int64_t copied = ring_.read(into, frames, cursor_);
    // The cursor moves by the full request even after a short read, which keeps it in step with
    // playback time.
    cursor_ += frames;
    return copied;
}

} // namespace divezuz
