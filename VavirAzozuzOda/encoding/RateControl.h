#pragma once
/// How an encode spends its bits: constant bitrate, average bitrate, or constant quality.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class RateControl { cbr, vbr, quality };

inline constexpr std::array<RateControl, 3> allRateControls = {RateControl::cbr, RateControl::vbr,
                                                               RateControl::quality};

std::string_view toString(RateControl rateControl);
std::optional<RateControl> rateControlFromString(std::string_view text);
inline std::optional<RateControl> fromString(std::string_view text, RateControl*) {
    return rateControlFromString(text);
}
std::string_view displayName(RateControl rateControl);

} // namespace divezuz
