#pragma once
/// The theme: the current direction's tokens as Qt colours, fonts and lengths. Colours are resolved
/// each time they are asked for, so a flip of the appearance recolours the next paint.

#include "app/kit/Direction.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace divezuz::kit {

enum class ThemeColor {
    window,
    panel,
    card,
    cardRaised,
    hairline,
    stage,
    text,
    secondary,
    tertiary,
    accent,
    accentFill,
    onAccent,
    live,
    liveFill,
    onLive,
    good,
    warn,
    error,
    border, ///< the hairline colour itself
    edge,   ///< black (light) or white (dark) at the palette's edge opacity
    shadow, ///< black at the palette's shadow opacity
};

enum class ThemeFont { caption, captionStrong, body, label, headline, title, status, stat, statLarge };

/// A colour a view keeps: a theme token resolved each time it is drawn (so it follows the
/// appearance), or a fixed colour.
struct KitColor {
    KitColor(ThemeColor token) : token(token) {} // NOLINT: tokens and colours are interchangeable here
    KitColor(QColor fixed) : fixed(fixed) {}     // NOLINT
    QColor resolve() const;

    std::optional<ThemeColor> token;
    QColor fixed;
};

/// An opaque sRGB colour from 0xRRGGBB; the top byte is ignored.
QColor colorFromToken(std::uint32_t rgb);

/// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

class Theme {
public:
    /// Which half of every palette is drawn. Set by the appearance; starts light.
    static bool isDark();
    static void setDark(bool dark);

    /// Whether the desktop asks for still pictures instead of animations.
    static bool reduceMotion();
    static void setReduceMotion(bool reduce);

    static const Direction& direction() { return Direction::current(); }
    static const Palette& palette() { return isDark() ? direction().dark : direction().light; }

    static QColor color(ThemeColor token);
    /// The colour a token has under a given appearance of a given direction.
    static QColor color(ThemeColor token, const Direction& direction, bool dark);

    static QFont font(ThemeFont token);
    static QFont font(ThemeFont token, const Direction& direction);

    static const SpaceTokens& space() { return direction().space; }
    static const RadiusTokens& radius() { return direction().radius; }
    static const TypeTokens& type() { return direction().type; }
};

} // namespace divezuz::kit
