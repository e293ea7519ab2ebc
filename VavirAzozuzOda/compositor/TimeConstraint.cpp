#include "VavirAzozuzOda/compositor/TimeConstraint.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

void ThreadPriority::makeUserInteractive() {
    raiseNormalPriority();
}

namespace {
std::uint32_t capped(double ticks) {
    constexpr double max = 4294967295.0;
    if (!(ticks > 0)) return 0;
    return std::uint32_t(std::min(ticks, max));
}
} // namespace

TimeConstraint::Policy TimeConstraint::policy(double periodSeconds, double computationFraction) {
    // Host ticks are nanoseconds (timebase 1/1).
    std::uint32_t period = capped(periodSeconds * 1e9);
    std::uint32_t computation = capped(periodSeconds * computationFraction * 1e9);
    return {period, computation, period, true};
}

TimeConstraint::Policy TimeConstraint::apply(double periodSeconds, double computationFraction,
                                             QueuePriority priority) {
    applyQueuePriority(priority);
    return policy(periodSeconds, computationFraction);
}

} // namespace divezuz
