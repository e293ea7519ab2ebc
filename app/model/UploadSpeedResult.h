#pragma once
/// The outcome of one upload speed test, kept in the settings as the last test.

#include "platform/foundation/Date.h"

namespace divezuz {

struct UploadSpeedResult {
    /// Median of the samples, megabits per second.
    double mbps = 0;
    double peakMbps = 0;
    int samples = 0;
    /// When the run finished.
    Date measuredAt;

    friend bool operator==(const UploadSpeedResult&, const UploadSpeedResult&) = default;
};

} // namespace divezuz
