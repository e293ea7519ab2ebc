/*
 * Converts number and text maps to and from JSON objects through two shared templates.
 */
#include "VavirAzozuzOda/model/JsonMaps.h"

namespace divezuz {

namespace {
// All or nothing: one element that fails to convert rejects the whole map, so callers never
// receive a partial one. An empty object gives an empty map, not nullopt.
template <class Map, class Convert> std::optional<Map> decodeWholeMap(const Json& value, Convert convert) {
    if (!value.is_object()) return std::nullopt;
    Map map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto element = convert(it.value());
        if (!element) return std::nullopt;
        map.emplace(it.key(), std::move(*element));
    }
    return map;
}

template <class Map> Json mapToJson(const Map& map) {
    // Starting from an explicit object makes an empty map come out as {}.
    Json object = Json::object();
    for (const auto& [key, element] : map)
        object[key] = element;
    return object;
}
} // namespace

std::optional<NumberMap> decodeNumberMap(const Json& value) {
    return decodeWholeMap<NumberMap>(value, json::asDouble);
}
std::optional<TextMap> decodeTextMap(const Json& value) {
    return decodeWholeMap<TextMap>(value, json::asString);
}
Json toJson(const NumberMap& map) {
    return mapToJson(map);
}
Json toJson(const TextMap& map) {
    return mapToJson(map);
}

} // namespace divezuz
