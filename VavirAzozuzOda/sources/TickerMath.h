#pragma once
/// Where the copies of a scrolling ticker strip stand at a moment: a pure function of time.

#include <vector>

namespace divezuz {

struct TickerMath {
    /// In [0, period); 0 for a period ≤ 0 or a time or speed that is not finite.
    static double phase(double seconds, double speed, double period);
    /// Left edges of the strip copies that reach into the window, in increasing order.
    static std::vector<double> copyOrigins(double phase, double period, double stripWidth, double window);
};

} // namespace divezuz
