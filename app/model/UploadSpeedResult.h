#pragma once
/// The outcome of one upload speed test, kept in the settings as the last test.

#include "platform/foundation/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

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

nlohmann::json toJson(const UploadSpeedResult& result);
/// All four members are required.
std::expected<UploadSpeedResult, std::string> decodeUploadSpeedResult(const nlohmann::json& value);

} // namespace divezuz
