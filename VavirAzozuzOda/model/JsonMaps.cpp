#include "VavirAzozuzOda/model/JsonMaps.h"

namespace divezuz {

std::optional<NumberMap> decodeNumberMap(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    NumberMap map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto number = json::asDouble(it.value());
        if (!number) return std::nullopt;
        map.emplace(it.key(), *number);
    }
    return map;
}

std::optional<TextMap> decodeTextMap(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TextMap map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto text = json::asString(it.value());
        if (!text) return std::nullopt;
        map.emplace(it.key(), std::move(*text));
    }
    return map;
}

Json toJson(const NumberMap& map) {
    Json object = Json::object();
    for (const auto& [key, number] : map)
        object[key] = number;
    return object;
}

Json toJson(const TextMap& map) {
    Json object = Json::object();
    for (const auto& [key, text] : map)
        object[key] = text;
    return object;
}

} // namespace divezuz
