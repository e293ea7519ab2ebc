#pragma once
/// The upload a plan needs (one copy of each encode per destination) and how it rates against a
/// measured upload speed.

#include "VavirAzozuzOda/encoding/EncodingPlan.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::BandwidthBudget {

/// Container, protocol and retransmission overhead on top of the encode bitrates.
inline constexpr double overhead = 1.06;

enum class Verdict { green, yellow, red, unknown };

/// Megabits per second; an id listed twice counts twice, an id without a complete assignment adds
/// nothing.
double mbps(const EncodingPlan& plan, const std::vector<std::string>& destinationIDs);
/// green from 1.5 × the budget, yellow from 1.15 ×, else red; unknown without a positive measurement.
Verdict verdict(double budgetMbps, std::optional<double> measuredMbps);

} // namespace divezuz::BandwidthBudget

namespace divezuz {
std::string_view toString(BandwidthBudget::Verdict verdict);
std::optional<BandwidthBudget::Verdict> verdictFromString(std::string_view text);
inline std::optional<BandwidthBudget::Verdict> fromString(std::string_view text, BandwidthBudget::Verdict*) {
    return verdictFromString(text);
}
} // namespace divezuz
