#pragma once
/// How a source fills its item box: stretched, fitted with bars, filled with overflow cropped, or native.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class BoundsType { stretch, fit, fill, none };

inline constexpr std::array<BoundsType, 4> allBoundsTypes = {BoundsType::stretch, BoundsType::fit,
                                                             BoundsType::fill, BoundsType::none};

std::string_view toString(BoundsType type);
std::optional<BoundsType> boundsTypeFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<BoundsType> fromString(std::string_view text, BoundsType*) {
    return boundsTypeFromString(text);
}
std::string_view displayName(BoundsType type);

} // namespace divezuz
