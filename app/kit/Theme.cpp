/*
 * Turns the current direction's design tokens into Qt colours and fonts. Two process-wide flags
 * hold the dark appearance and the reduced-motion wish; the short overloads of color and font read
 * the current direction, and color also the dark flag, before passing them to the explicit
 * overloads. Nothing is cached, so a caller that keeps a QColor or QFont keeps the old value after
 * a change. Setting a flag notifies nobody: widgets show the change when they next repaint.
 */
#include "app/kit/Theme.h"

#include <atomic>

namespace divezuz::kit {

namespace {

// Each flag stands alone and publishes no other data, so relaxed atomic access is enough when
// threads read and write it.
std::atomic<bool> darkAppearance{false};
std::atomic<bool> stillPictures{false};

// DejaVu Sans draws every digit at one width, which keeps changing numbers from jittering; its
// condensed cut stands in for the narrow status type.
constexpr const char* familyRegular = "DejaVu Sans";
constexpr const char* familyCondensed = "DejaVu Sans Condensed";

QFont makeFont(double size, QFont::Weight weight, const char* family = familyRegular) {
    QFont font(QString::fromLatin1(family));
    // Qt takes whole pixel sizes, so adding 0.5 before the cast rounds to the nearest: 12.5
    // becomes 13 and 12.4 becomes 12.
    font.setPixelSize(static_cast<int>(size + 0.5));
    font.setWeight(weight);
    // Guides Qt towards another sans serif when the named family is not installed.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Looks up tokens that are stored as plain RGB. Edge and shadow are built from an opacity instead,
// so Theme::color handles them before it gets here, and for them this returns 0. A new token needs
// a case here or there, otherwise it comes out black.
std::uint32_t paletteField(const Palette& p, ThemeColor token) {
    switch (token) {
    case ThemeColor::window:
        return p.window;
    case ThemeColor::panel:
        return p.panel;
    case ThemeColor::card:
        return p.card;
    case ThemeColor::cardRaised:
        return p.cardRaised;
    case ThemeColor::hairline:
    case ThemeColor::border:
        return p.hairline;
    case ThemeColor::stage:
        return p.stage;
    case ThemeColor::text:
        return p.text;
    case ThemeColor::secondary:
        return p.secondary;
    case ThemeColor::tertiary:
        return p.tertiary;
    case ThemeColor::accent:
        return p.accent;
    case ThemeColor::accentFill:
        return p.accentFill;
    case ThemeColor::onAccent:
        return p.onAccent;
    case ThemeColor::live:
        return p.live;
    case ThemeColor::liveFill:
        return p.liveFill;
    case ThemeColor::onLive:
        return p.onLive;
    case ThemeColor::good:
        return p.good;
    case ThemeColor::warn:
        return p.warn;
    case ThemeColor::error:
        return p.error;
    case ThemeColor::edge:
    case ThemeColor::shadow:
        break;
    }
    return 0;
}

} // namespace

QColor colorFromToken(std::uint32_t rgb) {
    // Each channel is shifted down and masked: 0x336699 gives 51, 102, 153.
    return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                           static_cast<int>(rgb & 0xFF));
}

QColor KitColor::resolve() const {
    // A token wins over the fixed colour, which is left invalid when the KitColor was made from a
    // token.
    return token ? Theme::color(*token) : fixed;
}

QColor withOpacity(QColor color, double opacity) {
    // Scales the existing alpha instead of replacing it: 0.5 at an opacity of 0.5 becomes 0.25.
    // The argument is a copy, so the caller's colour is unchanged.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

bool Theme::isDark() {
    return darkAppearance.load(std::memory_order_relaxed);
}
void Theme::setDark(bool dark) {
    darkAppearance.store(dark, std::memory_order_relaxed);
}
bool Theme::reduceMotion() {
    return stillPictures.load(std::memory_order_relaxed);
}
void Theme::setReduceMotion(bool reduce) {
    stillPictures.store(reduce, std::memory_order_relaxed);
}

QColor Theme::color(ThemeColor token) {
    return color(token, direction(), isDark());
}

// Reads neither the dark flag nor the current direction, so a colour can be had for an appearance
// that is not active.
QColor Theme::color(ThemeColor token, const Direction& direction, bool dark) {
    const Palette& p = dark ? direction.dark : direction.light;
    switch (token) {
    case ThemeColor::edge: {
        QColor edge = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        edge.setAlphaF(static_cast<float>(p.edgeOpacity));
        return edge;
    }
    case ThemeColor::shadow: {
        QColor shadow(0, 0, 0);
        shadow.setAlphaF(static_cast<float>(p.shadowOpacity));
        return shadow;
    }
    default:
        return colorFromToken(paletteField(p, token));
    }
}

QFont Theme::font(ThemeFont token) {
    return font(token, direction());
}

QFont Theme::font(ThemeFont token, const Direction& direction) {
    const TypeTokens& t = direction.type;
    switch (token) {
    case ThemeFont::caption:
        return makeFont(t.caption, QFont::Normal);
    case ThemeFont::captionStrong:
        return makeFont(t.caption, QFont::DemiBold);
    case ThemeFont::body:
        return makeFont(t.body, QFont::Normal);
    case ThemeFont::label:
        return makeFont(t.label, QFont::Medium);
    case ThemeFont::headline:
        return makeFont(t.headline, QFont::DemiBold);
    case ThemeFont::title:
        return makeFont(t.title, QFont::DemiBold);
    // The one style whose weight and family come from tokens; the others fix their weight here and
    // take only the size.
    case ThemeFont::status:
        return makeFont(t.display, t.statusWeight == StatusWeight::heavy ? QFont::Black : QFont::Bold,
                        t.statusWidth == FontWidth::condensed ? familyCondensed : familyRegular);
    case ThemeFont::stat:
        return makeFont(t.stat, QFont::Medium);
    case ThemeFont::statLarge:
        return makeFont(t.statLarge, QFont::DemiBold);
    }
    return makeFont(t.body, QFont::Normal);
}

} // namespace divezuz::kit
