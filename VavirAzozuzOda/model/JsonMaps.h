#pragma once
/// JSON helpers of the document model: optional members, and the loose string-keyed maps of filter
/// settings and canvas-keyed maps, read whole (one unreadable entry makes the whole map unreadable so
/// that its owner's fallback applies).

#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/foundation/Json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

using NumberMap = std::map<std::string, double, std::less<>>;
using TextMap = std::map<std::string, std::string, std::less<>>;

/// An object whose members are all numbers; anything else gives no map.
std::optional<NumberMap> decodeNumberMap(const Json& value);
/// An object whose members are all texts; anything else gives no map.
std::optional<TextMap> decodeTextMap(const Json& value);
Json toJson(const NumberMap& map);
Json toJson(const TextMap& map);

/// The member `key` decoded by `decode` (returning std::optional); absent when missing, null or
/// unreadable.
template <class Decode> auto readOptionalMember(const Json& obj, std::string_view key, Decode&& decode) {
    const Json* value = json::member(obj, key);
    return value ? decode(*value) : decltype(decode(*value)){};
}

/// A JSON array of the elements' own forms, in order.
template <class T> Json arrayToJson(const std::vector<T>& list) {
    Json array = Json::array();
    for (const auto& element : list)
        array.push_back(toJson(element));
    return array;
}

/// An object with the members "landscape" and/or "vertical"; a member named otherwise, or a value
/// `decode` cannot read, gives no map.
template <class T, class Decode>
std::optional<CanvasMap<T>> decodeCanvasMap(const Json& value, Decode&& decode) {
    if (!value.is_object()) return std::nullopt;
    CanvasMap<T> map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto canvas = canvasIDFromString(it.key());
        if (!canvas) return std::nullopt;
        std::optional<T> element = decode(it.value());
        if (!element) return std::nullopt;
        map.emplace(*canvas, std::move(*element));
    }
    return map;
}

template <class T> Json canvasMapToJson(const CanvasMap<T>& map) {
    Json object = Json::object();
    for (const auto& [canvas, element] : map)
        object[std::string(toString(canvas))] = toJson(element);
    return object;
}

} // namespace divezuz
