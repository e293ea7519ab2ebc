/*
 * Converts between fader geometry, taper positions and decibels without keeping state, so
 * painting, drags, keys and accessibility actions share the same limits.
 */
#include "app/mixer/FaderRules.h"

#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <algorithm>
#include <cmath>

namespace divezuz::mixer {

FaderMetrics faderMetrics(double length, bool vertical) {
    FaderMetrics metrics;
    metrics.thumb = vertical ? 14 : 12;
    // A fader shorter than its thumb still gets a travel of 1, which keeps it usable as a divisor.
    metrics.travel = std::max(length - metrics.thumb, 1.0);
    return metrics;
}

double thumbPosition(double db, double maxDB) {
    return std::min(FaderTaper::position(db), FaderTaper::position(maxDB));
}

double unityMarkOffset(const FaderMetrics& metrics) {
    // A position places the thumb's near edge, so half a thumb is added to reach its centre.
    return metrics.thumb / 2 + metrics.travel * FaderTaper::position(0);
}

double dragLevel(double dragStart, double delta, double travel, bool fine, double maxDB, double current) {
    // With a travel of 106, a delta of 53 moves the position by 0.5, or by 0.125 when fine.
    double p = delta / std::max(travel, 1.0) * (fine ? fineDragFactor : 1.0) + dragStart;
    p = std::clamp(p, 0.0, FaderTaper::position(maxDB));
    double level = p <= 0 ? faderSilenceDB : FaderTaper::db(p);
    // The taper's round trip is not exact; a press must not turn −6 dB into −5.999999999.
    if (std::isfinite(current) && std::abs(level - current) <= 1e-9) return current;
    return level;
}

double steppedLevel(double db, double step, double maxDB) {
    // From silence, a step of 0.5 gives −59.5 and one of −3 gives −63.
    double base = std::isfinite(db) && db > FaderTaper::floorDB ? db : -60.0;
    return std::clamp(base + step, faderSilenceDB, maxDB);
}

double arrowKeyStep(bool up, bool shift) {
    double size = shift ? 3.0 : 0.5;
    return up ? size : -size;
}

std::string faderHelp(double db) {
    return "Volume " + FaderTaper::label(db) +
           " dB — drag (Ctrl or Alt for fine), double-click for 0 dB, ↑/↓ when focused";
}

std::string faderAccessibleValue(double db) {
    return FaderTaper::label(db) + " decibels";
}

} // namespace divezuz::mixer
