/*
 * Paints a dark background with lighter 10-pixel squares, placed by lightSquares from the widget's
 * current size.
 */
#include "app/filters/Checkerboard.h"

#include "app/filters/VideoFilterRules.h"

#include <QPainter>

namespace divezuz::filters {

Checkerboard::Checkerboard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("checkerboard"));
}

void Checkerboard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Must come first: the loop draws only the light squares over it.
    p.fillRect(rect(), QColor::fromRgbF(0.16f, 0.16f, 0.16f));
    const QColor light = QColor::fromRgbF(0.21f, 0.21f, 0.21f);
    for (const Square& square : lightSquares(width(), height()))
        p.fillRect(QRect(square.x, square.y, 10, 10), light);
}

} // namespace divezuz::filters
