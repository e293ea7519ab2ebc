#pragma once
/// A colour with red, green, blue and alpha components from 0 to 1, and the parser of the hex colour
/// text that documents store.

#include <optional>
#include <string_view>

namespace divezuz {

struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr RGBAColor black() { return {0, 0, 0, 1}; }
    static constexpr RGBAColor magenta() { return {1, 0, 1, 1}; }

    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

/// "#RRGGBB" or "#RRGGBBAA". Never fails: no text gives black, text that is no hexadecimal number
/// gives magenta so a bad colour is easy to spot on air.
RGBAColor ciColor(std::optional<std::string_view> hex);

} // namespace divezuz
