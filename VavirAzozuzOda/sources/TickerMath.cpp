/*
 * Places the ticker's copies: phase gives the distance scrolled within one period, and copyOrigins
 * steps from there across the window.
 */
#include "VavirAzozuzOda/sources/TickerMath.h"

#include <cmath>

namespace divezuz {

double TickerMath::phase(double seconds, double speed, double period) {
    if (!(period > 0) || !std::isfinite(seconds) || !std::isfinite(speed)) return 0;
    double r = std::fmod(seconds * speed, period);
    // fmod keeps the sign: 1 second at speed -30 with period 100 gives -30, which becomes 70.
    if (r < 0) r += period;
    return r;
}

std::vector<double> TickerMath::copyOrigins(double phase, double period, double stripWidth, double window) {
    // Without a positive step the loop below would not end.
    if (!(period > 0)) return {0};
    std::vector<double> origins;
    // Phase 100, period 300, strip 250 and window 640 give -100, 200 and 500.
    for (double x = -phase; x < window; x += period)
        if (x + stripWidth > 0) origins.push_back(x);
    return origins;
}

} // namespace divezuz
