#include "VavirAzozuzOda/model/JsonMaps.h"
#include "VavirAzozuzOda/model/ModelJson.h"

namespace divezuz {

std::optional<TransitionSpec> decodeTransitionSpec(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TransitionSpec s;
    // A missing id gets a fresh one, so documents without ids get new ones on every load.
    if (auto id = json::readOptionalUuid(value, "id")) s.id = *id;
    s.kind = json::readEnum(value, "kind", s.kind);
    s.durationMs = json::readInt(value, "durationMs", s.durationMs);
    s.direction = json::readEnum(value, "direction", s.direction);
    s.lumaPattern = json::readEnum(value, "lumaPattern", s.lumaPattern);
    s.lumaSoftness = json::readDouble(value, "lumaSoftness", s.lumaSoftness);
    s.lumaInvert = json::readBool(value, "lumaInvert", s.lumaInvert);
    s.stinger = readOptionalMember(value, "stinger", decodeFileRef);
    s.stingerCutMs = json::readInt(value, "stingerCutMs", s.stingerCutMs);
    return s;
}

Json toJson(const TransitionSpec& s) {
    Json object = {{"id", json::toJson(s.id)},
                   {"kind", json::writeEnum(s.kind)},
                   {"durationMs", s.durationMs},
                   {"direction", json::writeEnum(s.direction)},
                   {"lumaPattern", json::writeEnum(s.lumaPattern)},
                   {"lumaSoftness", s.lumaSoftness},
                   {"lumaInvert", s.lumaInvert},
                   {"stingerCutMs", s.stingerCutMs}};
    if (s.stinger) object["stinger"] = toJson(*s.stinger);
    return object;
}

std::optional<TransitionSettings> decodeTransitionSettings(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TransitionSettings settings;
    if (auto current = readOptionalMember(value, "current", decodeTransitionSpec))
        settings.current = *current;
    // The quick list is read all or nothing: one element that is no object brings back the defaults.
    const Json* quick = json::member(value, "quick");
    if (quick && quick->is_array()) {
        std::vector<TransitionSpec> list;
        list.reserve(quick->size());
        for (const Json& element : *quick) {
            auto spec = decodeTransitionSpec(element);
            if (!spec) return settings;
            list.push_back(std::move(*spec));
        }
        settings.quick = std::move(list);
    }
    return settings;
}

Json toJson(const TransitionSettings& settings) {
    return {{"current", toJson(settings.current)}, {"quick", arrayToJson(settings.quick)}};
}

} // namespace divezuz
