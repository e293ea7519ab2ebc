/*
 * Draws elevated rounded rectangles as three layers: shadow, fill, then edge. surfaceLook supplies
 * the measurements for a level, paintSurface applies them with the current theme colours, and the
 * Surface widget calls it with its rectangle inset to leave room for the shadow. The painting
 * functions restore the painter's state before returning, so callers can go on drawing with their
 * own settings.
 */
#include "app/kit/Surface.h"

#include "app/kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace divezuz::kit {

SurfaceLook surfaceLook(SurfaceLevel level) {
    switch (level) {
    case SurfaceLevel::panel:
        // A panel's shadow opacity of 0 makes paintShadow return at once, but its blur and offset
        // still set the margins in Surface::paintEvent.
        return {0.5, 0.0, 3, 1};
    case SurfaceLevel::card:
        return {1.0, 0.5, 3, 1};
    case SurfaceLevel::raised:
        return {1.0, 1.0, 10, 4};
    }
    return {};
}

void paintShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                 double offsetDown) {
    if (color.alphaF() <= 0 || blur <= 0) {
        return;
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    // One layer per unit of blur, at least two. A blur of 10 gives 10 layers, each with 1/11 of
    // the colour's alpha, growing by 10 down to 1. They overlap most near the middle, so the
    // shadow fades outwards.
    int steps = std::max(2, static_cast<int>(std::ceil(blur)));
    QRectF base = rect.translated(0, offsetDown);
    for (int i = steps; i >= 1; --i) {
        double grow = blur * i / steps;
        QColor layer = color;
        layer.setAlphaF(static_cast<float>(color.alphaF() / (steps + 1)));
        painter.setBrush(layer);
        // The radius grows by as much as each side moves out, which keeps the corners concentric.
        painter.drawRoundedRect(base.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2,
                                radius + grow / 2);
    }
    painter.restore();
}

void paintSurface(QPainter& painter, const QRectF& rect, SurfaceLevel level, double radius) {
    SurfaceLook look = surfaceLook(level);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn first so that the fill covers the part of the shadow beneath the surface.
    paintShadow(painter, rect, radius, withOpacity(Theme::color(ThemeColor::shadow), look.shadowOpacity),
                look.shadowBlur, look.shadowOffset);
    ThemeColor fill = level == SurfaceLevel::panel  ? ThemeColor::panel
                      : level == SurfaceLevel::card ? ThemeColor::card
                                                    : ThemeColor::cardRaised;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(fill));
    painter.drawRoundedRect(rect, radius, radius);
    // The edge sits inside the outline.
    double half = look.borderWidth / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(ThemeColor::edge), look.borderWidth));
    // The radius shrinks with the inset and stops at 0 for corners smaller than half the border.
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                            std::max(0.0, radius - half));
    painter.restore();
}

Surface::Surface(SurfaceLevel level, std::optional<double> radius, QWidget* parent)
    : QFrame(parent), level_(level), radius_(radius.value_or(Theme::radius().m)) {
    // The margins and the outer corners are not filled, so what lies behind has to show through
    // there.
    setAttribute(Qt::WA_TranslucentBackground);
}

void Surface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SurfaceLook look = surfaceLook(level_);
    // For a raised surface (blur 10, offset 4) this insets the sides by 5, the top by 2.5 and the
    // bottom by 6.5.
    double margin = look.shadowBlur / 2;
    paintSurface(painter,
                 QRectF(rect()).adjusted(margin, margin / 2, -margin, -(margin / 2 + look.shadowOffset)),
                 level_, radius_);
}

} // namespace divezuz::kit
