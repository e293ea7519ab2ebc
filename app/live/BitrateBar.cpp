/*
 * Draws a sending rate as a filled part of a small capsule. setValues stores the rate and the cap
 * and asks for a repaint; paintEvent then has bitrateFill turn them into a fraction and a warning
 * flag, so the widget holds no thresholds itself.
 */
#include "app/live/BitrateBar.h"

#include "app/kit/Theme.h"
#include "app/live/LiveRules.h"

#include <QPainter>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;

BitrateBar::BitrateBar(QWidget* parent) : QWidget(parent) {
    setFixedSize(44, 6);
}

void BitrateBar::setValues(double sentKbps, double capKbps) {
    sent_ = sentKbps;
    cap_ = capKbps;
    update();
}

void BitrateBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QRectF full = rect();
    double r = full.height() / 2;
    painter.setBrush(Theme::color(ThemeColor::hairline));
    painter.drawRoundedRect(full, r, r);
    BitrateFill fill = bitrateFill(sent_, cap_);
    // At zero only the track is visible. A fraction of 0.5 fills 22 of the 44 points.
    if (fill.fraction > 0) {
        painter.setBrush(Theme::color(fill.warn ? ThemeColor::warn : ThemeColor::good));
        painter.drawRoundedRect(QRectF(0, 0, full.width() * fill.fraction, full.height()), r, r);
    }
}

} // namespace divezuz::live
