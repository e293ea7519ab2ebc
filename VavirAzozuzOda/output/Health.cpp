#include "VavirAzozuzOda/output/Health.h"

#include <array>

namespace divezuz {

namespace {
constexpr std::array<std::string_view, 4> raw = {"green", "yellow", "red", "idle"};
}

std::string_view toString(Health health) {
    return raw[static_cast<std::size_t>(health)];
}

std::optional<Health> healthFromString(std::string_view text) {
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == text) return static_cast<Health>(i);
    return std::nullopt;
}

} // namespace divezuz
