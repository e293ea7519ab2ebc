#pragma once
/// The query items of an address, percent-decoded, and the lookup of the first one of a name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct QueryItem {
    std::string name;
    std::optional<std::string> value; ///< none for an item written without "="
};

/// In order; an address that does not parse, or has no query, has none.
std::vector<QueryItem> queryItems(std::string_view url);
/// The value of the first item named exactly `name`; none when that item has no value.
std::optional<std::string> queryItemValue(std::string_view name, const std::vector<QueryItem>& items);

} // namespace divezuz
