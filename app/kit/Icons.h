#pragma once
/// Symbols by name: the desktop's icon theme where it has a matching freedesktop icon (Adwaita as the
/// fallback theme), else our own drawings under resources/icons; always tinted at draw.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace divezuz::kit {

class Icons {
public:
    /// Makes the Adwaita theme the fallback and our drawings reachable. Call once, after the
    /// application object exists.
    static void install();

    /// The freedesktop icon name a symbol maps to; empty when we draw it ourselves.
    static QString themeName(const QString& symbol);

    /// The untinted icon: the theme's when it has one, else ours; a null icon for an unknown name.
    static QIcon icon(const QString& symbol);

    /// The symbol filled with `tint`, `size` device-independent pixels square.
    static QPixmap pixmap(const QString& symbol, const QColor& tint, int size, qreal devicePixelRatio = 1.0);
    /// Any icon's shape filled with `tint` the same way.
    static QPixmap tinted(const QIcon& source, const QColor& tint, int size, qreal devicePixelRatio = 1.0);
};

} // namespace divezuz::kit
