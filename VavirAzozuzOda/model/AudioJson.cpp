#include "VavirAzozuzOda/model/AudioJson.h"

#include "VavirAzozuzOda/model/JsonMaps.h"

#include <cstdint>

namespace divezuz {

namespace {
std::optional<std::uint32_t> fourCharCode(const Json& obj, std::string_view key) {
    auto number = json::readOptionalInt(obj, key);
    if (!number || *number < 0 || *number > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}
} // namespace

std::optional<AudioUnitRef> decodeAudioUnitRef(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto type = fourCharCode(value, "type");
    auto subtype = fourCharCode(value, "subtype");
    auto manufacturer = fourCharCode(value, "manufacturer");
    if (!type || !subtype || !manufacturer) return std::nullopt;
    return AudioUnitRef{*type,
                        *subtype,
                        *manufacturer,
                        json::readString(value, "name", "Audio Unit"),
                        json::readString(value, "manufacturerName"),
                        json::readOptionalBytes(value, "state")};
}

Json toJson(const AudioUnitRef& ref) {
    Json object = {{"type", ref.type},
                   {"subtype", ref.subtype},
                   {"manufacturer", ref.manufacturer},
                   {"name", ref.name},
                   {"manufacturerName", ref.manufacturerName}};
    json::setOptional(object, "state", ref.state);
    return object;
}

std::optional<AudioFilterSpec> decodeAudioFilterSpec(const Json& value) {
    auto id = json::readOptionalUuid(value, "id");
    auto kind = json::readOptionalEnum<AudioFilterKind>(value, "kind");
    if (!id || !kind) return std::nullopt;
    AudioFilterSpec spec;
    spec.id = *id;
    spec.kind = *kind;
    spec.name = json::readString(value, "name", std::string(displayName(*kind)));
    spec.enabled = json::readBool(value, "enabled", true);
    spec.params = json::readObject(value, "params", NumberMap{}, decodeNumberMap);
    spec.sidechainSourceID = json::readOptionalUuid(value, "sidechainSourceID");
    if (const Json* unit = json::member(value, "audioUnit")) spec.audioUnit = decodeAudioUnitRef(*unit);
    return spec;
}

Json toJson(const AudioFilterSpec& spec) {
    Json object = {{"id", json::toJson(spec.id)},
                   {"kind", json::writeEnum(spec.kind)},
                   {"name", spec.name},
                   {"enabled", spec.enabled},
                   {"params", toJson(spec.params)}};
    json::setOptional(object, "sidechainSourceID", spec.sidechainSourceID);
    if (spec.audioUnit) object["audioUnit"] = toJson(*spec.audioUnit);
    return object;
}

std::optional<TrackMask> decodeTrackMask(const Json& value) {
    auto number = json::asInt(value);
    if (!number || *number < 0 || *number > 255) return std::nullopt;
    return TrackMask(static_cast<std::uint8_t>(*number));
}

Json toJson(TrackMask mask) {
    return mask.rawValue;
}

std::optional<MonitoringMode> decodeMonitoringMode(const Json& value) {
    auto text = json::asString(value);
    if (!text) return std::nullopt;
    return monitoringModeFromString(*text).value_or(MonitoringMode::off);
}

std::optional<PushToSettings> decodePushToSettings(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return PushToSettings{json::readBool(value, "pushToTalk"), json::readBool(value, "pushToMute"),
                          json::readDouble(value, "releaseDelayMs")};
}

Json toJson(const PushToSettings& push) {
    return {{"pushToTalk", push.pushToTalk},
            {"pushToMute", push.pushToMute},
            {"releaseDelayMs", push.releaseDelayMs}};
}

std::optional<MasterSettings> decodeMasterSettings(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    MasterSettings defaults;
    return MasterSettings{json::readDouble(value, "gainDB", defaults.gainDB),
                          json::readBool(value, "limiterEnabled", defaults.limiterEnabled),
                          json::readDouble(value, "limiterCeilingDB", defaults.limiterCeilingDB),
                          json::readDouble(value, "limiterReleaseMs", defaults.limiterReleaseMs),
                          json::readDouble(value, "monitorGainDB", defaults.monitorGainDB)};
}

Json toJson(const MasterSettings& master) {
    return {{"gainDB", master.gainDB},
            {"limiterEnabled", master.limiterEnabled},
            {"limiterCeilingDB", master.limiterCeilingDB},
            {"limiterReleaseMs", master.limiterReleaseMs},
            {"monitorGainDB", master.monitorGainDB}};
}

} // namespace divezuz
