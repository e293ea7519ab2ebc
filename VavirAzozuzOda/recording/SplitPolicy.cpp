#include "VavirAzozuzOda/recording/SplitPolicy.h"

#include <cmath>

namespace divezuz {

std::optional<std::int64_t> SplitPolicy::byteCount(double value) {
    // 2^63 is the first double past the signed 64-bit range; NaN fails the first test.
    constexpr double limit = 9223372036854775808.0;
    if (!(value > 0) || value >= limit) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

Json SplitPolicy::toJson() const {
    switch (kind) {
    case Kind::seconds:
        return Json{{"kind", "seconds"}, {"value", seconds}};
    case Kind::bytes:
        return Json{{"kind", "bytes"}, {"value", static_cast<double>(bytes)}};
    case Kind::none:
        break;
    }
    return Json{{"kind", "none"}};
}

SplitPolicy SplitPolicy::fromJson(const Json& value) {
    const std::string kind = json::readString(value, "kind", "none");
    const double limit = json::readDouble(value, "value", 0);
    if (kind == "seconds" && limit > 0) return everySeconds(limit);
    if (kind == "bytes")
        if (auto count = byteCount(limit)) return everyBytes(*count);
    return never();
}

} // namespace divezuz
