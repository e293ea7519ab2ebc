/*
 * Turns running byte totals into speed samples, then sorts a copy of them to pick the median and
 * the peak. Totals are cumulative, so ticks must arrive in order.
 */
#include "app/model/UploadSamples.h"

#include <algorithm>

namespace divezuz {

void UploadSamples::tick(double elapsed, std::int64_t total) {
    const auto delta = total - previous_;
    previous_ = total;
    // A tick that moved 250,000 bytes gives 250,000 * 8 / 0.25 / 1e6 = 8 Mb/s; a tick at exactly
    // 1.5 seconds is still warm-up.
    if (elapsed > warmUpSeconds) samples_.push_back(static_cast<double>(delta) * 8.0 / tickSeconds / 1e6);
}

std::expected<UploadSpeedResult, std::string>
UploadSamples::result(Date measuredAt, const std::optional<std::string>& cause) const {
    if (samples_.empty()) return std::unexpected(std::string("The request timed out."));
    // A run in which nothing moved measured nothing; reporting it as 0 Mb/s would replace a real result.
    if (std::ranges::all_of(samples_, [](double s) { return s <= 0; })) {
        std::string message = "Nothing could be uploaded to the test server.";
        if (cause) message += " " + *cause;
        return std::unexpected(message);
    }
    auto sorted = samples_;
    std::ranges::sort(sorted);
    // Samples 2, 4, 6 and 8 pick index 2, so the median is 6 and the peak 8.
    return UploadSpeedResult{sorted[sorted.size() / 2], sorted.back(), static_cast<int>(sorted.size()),
                             measuredAt};
}

} // namespace divezuz
