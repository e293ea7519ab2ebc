/*
 * Paints one meter reading with the geometry and colour zones that MeterRules works out. The
 * layout starts at 0, 0, and qrect moves each shape to the corner of the target area. Order
 * matters: in each channel the background comes first, then the translucent peak bar, the RMS bar
 * over it and the hold marker, and the reference line crosses both channels last.
 */
#include "app/mixer/MeterBars.h"

#include "app/kit/Theme.h"
#include "app/mixer/MeterRules.h"

#include <QPainter>
#include <QPainterPath>

namespace divezuz::mixer {

using kit::Theme;
using kit::ThemeColor;
using kit::withOpacity;

namespace {

QRectF qrect(const Rect& r, const QPointF& origin) {
    return {origin.x() + r.origin.x, origin.y() + r.origin.y, r.size.width, r.size.height};
}

QColor zoneColor(double level) {
    switch (meterZone(level)) {
    case MeterZone::error:
        return Theme::color(ThemeColor::error);
    case MeterZone::warn:
        return Theme::color(ThemeColor::warn);
    case MeterZone::good:
        return Theme::color(ThemeColor::good);
    }
    // Reached only by a value outside the enum; without it such a value would run off the end of
    // the function.
    return Theme::color(ThemeColor::good);
}

} // namespace

void MeterBars::paint(QPainter& p, const QRectF& area) const {
    MeterLayout layout = meterLayout(area.width(), area.height(), vertical, clipLight);
    QPointF o = area.topLeft();
    p.save();
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing);
    if (layout.clipLight) {
        p.setBrush(Theme::color(reading.clipped ? ThemeColor::error : ThemeColor::cardRaised));
        p.drawRoundedRect(qrect(*layout.clipLight, o), 1.5, 1.5);
    }
    // Multiplies the bars' opacity and leaves the channel background and the reference line as
    // they are. Dimmed, the RMS bar is drawn at 0.35 and the peak bar at 0.45 × 0.35, about 0.16.
    double d = meterDimming(dimmed);
    QColor window = Theme::color(ThemeColor::window);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const Rect& channel = layout.channels[ch];
        p.fillRect(qrect(channel, o), window);
        double peak = reading.peak[ch];
        double rms = reading.rms[ch];
        if (meterFraction(peak) > 0)
            p.fillRect(qrect(levelBar(channel, peak, vertical), o),
                       withOpacity(zoneColor(peak), peakBarOpacity * d));
        if (meterFraction(rms) > 0)
            p.fillRect(qrect(levelBar(channel, rms, vertical), o), withOpacity(zoneColor(rms), d));
        if (auto hold = holdMarker(channel, reading.hold[ch], vertical))
            p.fillRect(qrect(*hold, o), withOpacity(zoneColor(reading.hold[ch]), d));
    }
    p.fillRect(qrect(layout.reference, o), withOpacity(Theme::color(ThemeColor::text), referenceOpacity));
    p.restore();
}

} // namespace divezuz::mixer
