#pragma once
/// What the background box and ticker controls show of a text style and what they write into it.

#include "VavirAzozuzOda/model/TextStyle.h"
#include "app/props/PropertyNumberField.h"

namespace divezuz::props {

/// The box colour switching the box on stores, whatever colour it had before.
inline constexpr const char* defaultBoxHex = "#00000099";

/// A padding left automatic: the font size × 0.35, rounded half away from zero.
double automaticPadding(const TextStyle& style);
double shownPadding(const TextStyle& style);
/// Follows the padding in effect until a radius of its own is stored.
double shownCornerRadius(const TextStyle& style);
/// The stored ticker, or the off one with its defaults.
TickerSettings shownTicker(const TextStyle& style);

inline constexpr PropertyNumberSpec paddingField{{0, 400}, 1, 0, 64};
inline constexpr PropertyNumberSpec cornerRadiusField{{0, 400}, 1, 0, 64};
inline constexpr PropertyNumberSpec tickerSpeedField{{0, 2000}, 10, 0, 64};
inline constexpr PropertyNumberSpec tickerWidthField{{64, 7680}, 20, 0, 64};
inline constexpr PropertyNumberSpec tickerGapField{{0, 4000}, 10, 0, 64};

} // namespace divezuz::props
