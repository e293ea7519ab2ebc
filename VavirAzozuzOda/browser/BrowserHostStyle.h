#pragma once
/// How a browser source's renderer hosts its page. Every style here draws into an off-screen
/// window; the names are kept because documents and callers use them.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class BrowserHostStyle { cornerPixel, transparentBehind, faintFront, offscreen, noWindow };

inline constexpr std::array<BrowserHostStyle, 5> allBrowserHostStyles = {
    BrowserHostStyle::cornerPixel, BrowserHostStyle::transparentBehind, BrowserHostStyle::faintFront,
    BrowserHostStyle::offscreen, BrowserHostStyle::noWindow};

std::string_view toString(BrowserHostStyle style);
std::optional<BrowserHostStyle> browserHostStyleFromString(std::string_view text);

} // namespace divezuz
