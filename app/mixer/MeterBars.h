#pragma once
/// Draws one meter reading into a rectangle: clip light, two channels of peak and RMS bars with
/// their hold markers, and the −18 dBFS line, all as filled shapes in one pass.

#include "VavirAzozuzOda/audio/MeterBallistics.h"

#include <QRectF>

class QPainter;

namespace divezuz::mixer {

struct MeterBars {
    MeterReading reading;
    bool vertical = false;
    bool dimmed = false;
    bool clipLight = true;

    void paint(QPainter& painter, const QRectF& area) const;
};

} // namespace divezuz::mixer
