#include "platform/pipewire/PipeWireCaptureTimeline.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

// Buffers follow each other, so the timeline is a running count of frames, steered gently towards
// the reports to follow a device clock that drifts. A report is read when the callback runs: one
// that runs late reads the next cycle's time, so a report is never too early, only too late. That
// decides a disagreement of at least half a buffer:
// - the count is later than the report: the count is wrong (it began on a late report); take the
//   report;
// - the report is later than the count once: a late callback, whose successor in the same cycle
//   agrees with the count again; keep counting;
// - the report stays later on the next buffer too: frames were lost upstream; the count jumps by
//   what both reports agree on, so that the audio after a loss sits where it was heard.
std::int64_t PipeWireCaptureTimeline::stamp(double reportedNs, std::uint32_t frames) {
    const double durationNs = static_cast<double>(frames) * 1e9 / 48'000;
    const double ahead = reportedNs - expectedNs_;
    if (expectedNs_ < 0 || std::abs(ahead) > kReanchorNs || ahead <= -0.5 * durationNs) {
        expectedNs_ = reportedNs;
        aheadNs_ = 0;
    } else if (ahead >= 0.5 * durationNs) {
        if (aheadNs_ > 0) {
            expectedNs_ += std::min(ahead, aheadNs_);
            aheadNs_ = 0;
        } else {
            aheadNs_ = ahead;
        }
    } else {
        expectedNs_ += ahead * kSteer;
        aheadNs_ = 0;
    }
    const double at = expectedNs_;
    expectedNs_ += durationNs;
    return static_cast<std::int64_t>(at);
}

} // namespace divezuz
