/*
 * Splits an address's query into decoded items and finds one by exact name. Order and duplicates
 * are kept, so for "?a=1&a=2" the lookup of "a" gives "1".
 */
#include "VavirAzozuzOda/services/QueryItems.h"

#include <boost/url/parse.hpp>

namespace divezuz {

std::vector<QueryItem> queryItems(std::string_view url) {
    auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed || !parsed->has_query()) return {};
    std::vector<QueryItem> items;
    for (auto param : parsed->params()) {
        QueryItem item{param.key, std::nullopt};
        // Keeps "a" apart from "a=": the first has no value, the second an empty one.
        if (param.has_value) item.value = param.value;
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<std::string> queryItemValue(std::string_view name, const std::vector<QueryItem>& items) {
    for (const auto& item : items)
        if (item.name == name) return item.value;
    return std::nullopt;
}

} // namespace divezuz
