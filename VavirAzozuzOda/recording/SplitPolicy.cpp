#include "VavirAzozuzOda/recording/SplitPolicy.h"

#include <cmath>

namespace divezuz {

std::optional<std::int64_t> SplitPolicy::byteCount(double value) {
    // 2^63 is the first double past the signed 64-bit range; NaN fails the first test.
    constexpr double limit = 9223372036854775808.0;
    if (!(value > 0) || value >= limit) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace divezuz
