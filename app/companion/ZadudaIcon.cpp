/*
 * Draws the icon's SVG clipped to a rounded square, then a thin translucent line along its edge.
 */
#include "app/companion/ZadudaIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace divezuz::companion {

ZadudaIcon::ZadudaIcon(int size, QWidget* parent)
    : QWidget(parent), size_(size),
      artwork_(new QSvgRenderer(QStringLiteral(":/icons/zaduda-icon.svg"), this)) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Zaduda"));
}

void ZadudaIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size_, size_);
    QPainterPath clip;
    clip.addRoundedRect(square, cornerRadius(), cornerRadius());
    painter.setClipPath(clip);
    artwork_->render(&painter, square);
    // The edge is drawn unclipped, so the clip cannot cut into its antialiased stroke.
    painter.setClipping(false);
    // The edge lies inside the rounded square.
    const double half = 0.25;
    painter.setPen(QPen(QColor(255, 255, 255, 26), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(square.adjusted(half, half, -half, -half), cornerRadius() - half,
                            cornerRadius() - half);
}

} // namespace divezuz::companion
