#pragma once
/// A streaming platform's badge: our glyph for it on the platform's tile colour.

#include "VavirAzozuzOda/destinations/Platform.h"

#include <QWidget>

namespace divezuz::kit {

struct BrandLook {
    QString glyph;     ///< symbol name of the glyph
    QColor glyphColor; ///< fixed, or the theme's text colour for custom servers
    QColor tileColor;  ///< fixed, or the theme's raised card colour for custom servers
    bool portraitBadge = false;
};

/// Resolved now, so the custom server's colours follow the appearance.
BrandLook brandLook(Platform platform);

class BrandIcon : public QWidget {
    Q_OBJECT
public:
    BrandIcon(Platform platform, double size, QWidget* parent = nullptr);

    Platform platform() const { return platform_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Platform platform_;
    double size_;
};

} // namespace divezuz::kit
