#include "VavirAzozuzOda/output/BackoffPolicy.h"

#include <algorithm>

namespace divezuz {

double BackoffPolicy::delay(int attempt, double random) const {
    if (schedule.empty()) return 0;
    std::size_t index = static_cast<std::size_t>(std::max(attempt, 1));
    double base = schedule[std::min(index, schedule.size()) - 1];
    return base * (1 - jitter + 2 * jitter * random);
}

} // namespace divezuz
