/*
 * Paints a marker look as a ring with an optional dot over it, both fitted to one square frame
 * around the given centre. The painter's state is saved and restored, so callers keep their pen,
 * brush and hints.
 */
#include "app/sidebar/SceneMarker.h"

#include "app/kit/Theme.h"

#include <QPainter>

namespace divezuz::sidebar {

using kit::Theme;
using kit::ThemeColor;

void SceneMarker::paint(QPainter& painter, QPointF centre, const MarkerLook& look) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame(centre.x() - size / 2, centre.y() - size / 2, size, size);
    QColor ring =
        Theme::color(look.ring == MarkerLook::Ring::accent ? ThemeColor::accent : ThemeColor::tertiary);
    ring = kit::withOpacity(ring, look.ringOpacity);
    // The stroke stays inside the frame, as a ring drawn inward.
    double half = look.ringWidth / 2;
    painter.setPen(QPen(ring, look.ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(frame.adjusted(half, half, -half, -half));
    if (look.dotInset) {
        double inset = *look.dotInset;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(look.dotLive ? ThemeColor::live : ThemeColor::text));
        // The dot has no pen, so its edge lies exactly at the inset.
        painter.drawEllipse(frame.adjusted(inset, inset, -inset, -inset));
    }
    painter.restore();
}

} // namespace divezuz::sidebar
