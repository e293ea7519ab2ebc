/*
 * Adds up the bitrates a set of destinations needs and rates a measured speed against the sum. The
 * names used for verdicts in text form live here too, in one table that serves both directions.
 */
#include "VavirAzozuzOda/encoding/BandwidthBudget.h"

#include <array>
#include <cmath>

namespace divezuz {

namespace BandwidthBudget {

double mbps(const EncodingPlan& plan, const std::vector<std::string>& destinationIDs) {
    double kbps = 0;
    for (const auto& id : destinationIDs) {
        auto video = plan.profile(id);
        auto audio = plan.audioTrack(id);
        if (!video || !audio) continue;
        kbps += video->bitrateKbps + audio->bitrateKbps;
    }
    // One destination at 6000 + 160 kbps needs 6160 × 1.06 / 1000 = 6.53 Mbps.
    return kbps * overhead / 1000;
}

Verdict verdict(double budgetMbps, std::optional<double> measuredMbps) {
    // NaN fails the comparison too.
    if (!measuredMbps || !(*measuredMbps > 0)) return Verdict::unknown;
    // The higher threshold must be tested first. For a budget of 10, 15 is green and 11.5 is
    // yellow.
    if (*measuredMbps >= budgetMbps * 1.5) return Verdict::green;
    if (*measuredMbps >= budgetMbps * 1.15) return Verdict::yellow;
    return Verdict::red;
}

} // namespace BandwidthBudget

namespace {
// Indexed by the enum's value, so the order must match Verdict.
constexpr std::array<std::string_view, 4> verdictNames = {"green", "yellow", "red", "unknown"};
}

std::string_view toString(BandwidthBudget::Verdict verdict) {
    return verdictNames[static_cast<std::size_t>(verdict)];
}

std::optional<BandwidthBudget::Verdict> verdictFromString(std::string_view text) {
    for (std::size_t i = 0; i < verdictNames.size(); ++i)
        if (verdictNames[i] == text) return static_cast<BandwidthBudget::Verdict>(i);
    return std::nullopt;
}

} // namespace divezuz
