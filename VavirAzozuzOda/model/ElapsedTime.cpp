#include "VavirAzozuzOda/model/ElapsedTime.h"

#include <fmt/format.h>

#include <cstdint>

namespace divezuz {

std::string formatElapsed(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    // Far beyond any session; keeps the conversion below defined for huge or infinite values.
    constexpr double limit = 9.0e15;
    const auto s = static_cast<std::int64_t>(seconds < limit ? seconds : limit);
    if (s < 3600) return fmt::format("{:02}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

} // namespace divezuz
