/*
 * Turns an arc over a faint ring by advancing an angle on a timer that runs only between show and
 * hide.
 */
#include "app/companion/BusySpinner.h"

#include "app/kit/Theme.h"

#include <QPainter>

#include <algorithm>

namespace divezuz::companion {

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Searching"));
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms each make one turn in 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!kit::Theme::reduceMotion()) timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.5, width() / 8.0);
    // A stroke is centred on its path, so the ring is pulled in by a full pen width to stay within
    // the widget.
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(kit::withOpacity(kit::Theme::color(kit::ThemeColor::secondary), 0.25), pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(kit::Theme::color(kit::ThemeColor::secondary), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negated start turns the 100
    // degree arc clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

} // namespace divezuz::companion
