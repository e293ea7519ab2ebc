#pragma once
/// The upload test's arithmetic: acknowledged totals read every quarter second, a warm-up that gives
/// no samples, and the result as the upper median of the rest.

#include "app/model/UploadSpeedResult.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class UploadSamples {
public:
    /// Samples convert a tick's bytes with the nominal tick length, not the measured one.
    static constexpr double tickSeconds = 0.25;
    /// Connections open and windows grow in this first part of a run; its ticks give no sample.
    static constexpr double warmUpSeconds = 1.5;

    /// One tick, `elapsed` seconds after the start, when every stream together had `total` bytes
    /// acknowledged. A warm-up tick moves the previous total on without a sample.
    void tick(double elapsed, std::int64_t total);

    /// In Mb/s, in the order taken.
    const std::vector<double>& samples() const { return samples_; }

    /// The upper median and the peak. Fails with "The request timed out." when no tick came after the
    /// warm-up, and when no sample moved a byte with "Nothing could be uploaded to the test server."
    /// followed by `cause` (why the streams failed) when there is one.
    std::expected<UploadSpeedResult, std::string> result(Date measuredAt,
                                                         const std::optional<std::string>& cause) const;

private:
    std::int64_t previous_ = 0;
    std::vector<double> samples_;
};

} // namespace divezuz
