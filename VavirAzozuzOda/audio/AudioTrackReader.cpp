/*
 * Steps a cursor through the ring in whole chunks, leaving a partial chunk for the next drain.
 */
#include "VavirAzozuzOda/audio/AudioTrackReader.h"

namespace divezuz {

AudioTrackReader::AudioTrackReader(const AudioRing& ring, std::optional<std::int64_t> start)
    : ring_(ring), cursor_(start ? *start : ring.end()) {}

void AudioTrackReader::drain(int chunk, float* scratch,
                             const std::function<void(const float*, std::int64_t)>& deliver) {
    if (chunk <= 0) return;
    const auto [start, end] = ring_.range();
    if (end - cursor_ > kHopelessFrames) {
        cursor_ = start;
        ++gaps_;
    }
    while (end >= cursor_ + chunk) {
        const std::int64_t copied = ring_.read(scratch, chunk, cursor_);
        // Only frames from before the ring's start count as lost: with chunk 480, cursor 1,000 and
        // start 1,200, 280 are copied and 200 go missing.
        if (copied < chunk && cursor_ < start) missingFrames_ += chunk - copied;
        deliver(scratch, cursor_);
        cursor_ += chunk;
    }
    // However many chunks came up short, one drain adds one gap here.
    if (missingFrames_ > lastReportedMissing_) {
        ++gaps_;
        lastReportedMissing_ = missingFrames_;
    }
}

} // namespace divezuz
