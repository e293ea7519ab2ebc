#pragma once
/// A traffic-light summary of one output's statistics.

#include <optional>
#include <string_view>

namespace divezuz {

enum class Health { green, yellow, red, idle };

std::string_view toString(Health health);
std::optional<Health> healthFromString(std::string_view text);
inline std::optional<Health> fromString(std::string_view text, Health*) {
    return healthFromString(text);
}

} // namespace divezuz
