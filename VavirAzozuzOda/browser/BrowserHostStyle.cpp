/*
 * Turns hosting styles into their text names and back through one shared table, so the two
 * directions cannot disagree. A style added to the enum needs a row here and an entry in
 * allBrowserHostStyles.
 */
#include "VavirAzozuzOda/browser/BrowserHostStyle.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<BrowserHostStyle> rows[] = {
    {BrowserHostStyle::cornerPixel, "cornerPixel"},
    {BrowserHostStyle::transparentBehind, "transparentBehind"},
    {BrowserHostStyle::faintFront, "faintFront"},
    {BrowserHostStyle::offscreen, "offscreen"},
    {BrowserHostStyle::noWindow, "noWindow"},
};
} // namespace

std::string_view toString(BrowserHostStyle style) {
    return enumRow(rows, style).raw;
}

std::optional<BrowserHostStyle> browserHostStyleFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}

} // namespace divezuz
