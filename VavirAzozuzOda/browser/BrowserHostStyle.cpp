#include "VavirAzozuzOda/browser/BrowserHostStyle.h"

namespace divezuz {

std::string_view toString(BrowserHostStyle style) {
    switch (style) {
    case BrowserHostStyle::cornerPixel:
        return "cornerPixel";
    case BrowserHostStyle::transparentBehind:
        return "transparentBehind";
    case BrowserHostStyle::faintFront:
        return "faintFront";
    case BrowserHostStyle::offscreen:
        return "offscreen";
    case BrowserHostStyle::noWindow:
        return "noWindow";
    }
    return "cornerPixel";
}

std::optional<BrowserHostStyle> browserHostStyleFromString(std::string_view text) {
    for (auto style : allBrowserHostStyles)
        if (toString(style) == text) return style;
    return std::nullopt;
}

} // namespace divezuz
