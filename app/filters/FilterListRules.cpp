/*
 * Trims typed filter names and builds the per-filter setting keys.
 */
#include "app/filters/FilterListRules.h"

namespace divezuz::filters {

std::optional<std::string> renamed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    // For " Gate " first is 1 and last is 4, so 4 characters are taken from index 1.
    return std::string(text.substr(first, last - first + 1));
}

std::string settingKey(std::string_view prefix, const Uuid& filter, std::string_view key) {
    return std::string(prefix) + filter.uuidString() + "-" + std::string(key);
}

} // namespace divezuz::filters
