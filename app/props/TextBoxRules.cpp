/*
 * Resolves optional box and ticker fields to the values to show: at font size 40 with neither
 * stored, the padding is 14 and the corner radius follows it to 14.
 */
#include "app/props/TextBoxRules.h"

#include <cmath>

namespace divezuz::props {

double automaticPadding(const TextStyle& style) {
    return std::round(style.fontSize * 0.35);
}

double shownPadding(const TextStyle& style) {
    return style.padding.value_or(automaticPadding(style));
}

double shownCornerRadius(const TextStyle& style) {
    return style.cornerRadius.value_or(shownPadding(style));
}

TickerSettings shownTicker(const TextStyle& style) {
    return style.ticker.value_or(TickerSettings{});
}

} // namespace divezuz::props
