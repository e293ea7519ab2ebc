#include "app/props/IntegerRounding.h"

#include <cmath>

namespace divezuz::props {

std::optional<std::int64_t> roundedInteger(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or past it (or below −2^63) does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit || rounded < -limit) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

} // namespace divezuz::props
