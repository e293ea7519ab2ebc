/*
 * Turns a filter symbol's name into a tinted pixmap: a fixed table leads to an icon of the desktop
 * theme, and the kit's own icon is the fallback.
 */
#include "app/filters/FilterIcons.h"

#include "app/kit/Icons.h"

#include <QIcon>

#include <array>
#include <utility>

namespace divezuz::filters {

namespace {

// Our symbol name first, the theme's icon name second. Each symbol stands once, so the order of
// the pairs does not matter; a new pair needs the array's size raised with it.
constexpr std::array<std::pair<const char*, const char*>, 18> themed{{
    {"dial.medium", "audio-volume-medium-symbolic"},
    {"door.left.hand.closed", "changes-prevent-symbolic"},
    {"waveform.badge.minus", "audio-volume-low-symbolic"},
    {"arrow.down.right.and.arrow.up.left", "view-restore-symbolic"},
    {"line.horizontal.3.decrease", "view-sort-descending-symbolic"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic"},
    {"slider.vertical.3", "multimedia-volume-control-symbolic"},
    {"puzzlepiece.extension", "application-x-addon-symbolic"},
    {"person.crop.rectangle", "avatar-default-symbolic"},
    {"eyedropper", "color-select-symbolic"},
    {"cube", "package-x-generic-symbolic"},
    {"crop", "edit-cut-symbolic"},
    {"arrow.left.and.right", "object-flip-horizontal-symbolic"},
    {"theatermasks", "image-x-generic-symbolic"},
    {"app", "application-x-executable-symbolic"},
    {"minus", "list-remove-symbolic"},
    {"waveform.badge.plus", "audio-volume-high-symbolic"},
    {"plus", "list-add-symbolic"},
}};

} // namespace

QPixmap filterSymbol(const QString& symbol, const QColor& tint, int size, qreal devicePixelRatio) {
    // The theme's icon where it has a fitting one; else ours, drawn (sharpen's triangle, blur's drop).
    for (const auto& [ours, theirs] : themed) {
        const QString name = QString::fromLatin1(theirs);
        // A listed symbol whose icon the running theme lacks does not match here, so the loop runs
        // out and the kit's icon is used, just as for a symbol that is not in the table.
        if (symbol == QLatin1String(ours) && QIcon::hasThemeIcon(name))
            return kit::Icons::tinted(QIcon::fromTheme(name), tint, size, devicePixelRatio);
    }
    return kit::Icons::pixmap(symbol, tint, size, devicePixelRatio);
}

} // namespace divezuz::filters
