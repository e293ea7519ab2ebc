/*
 * Converts the audio value types to and from JSON. For the structured types, one generic field
 * list serves both directions, so the keys read and written can't drift apart. The filter's list
 * calls the unit's decoder for its nested plug-in. Track masks and monitoring modes are single
 * values and are handled directly.
 */
#include "VavirAzozuzOda/model/AudioJson.h"

#include "platform/foundation/JsonFields.h"

#include <cstdint>

namespace divezuz {

namespace {
// The codes are required because they identify the plug-in; names and state only accompany them.
constexpr auto audioUnitFields = [](auto& io, auto& ref) {
    io.required("type", ref.type);
    io.required("subtype", ref.subtype);
    io.required("manufacturer", ref.manufacturer);
    io.field("name", ref.name);
    io.field("manufacturerName", ref.manufacturerName);
    io.field("state", ref.state);
};

// The name falls back to the kind's, never to the unit's: a stored name is what the user saw.
constexpr auto audioFilterFields = [](auto& io, auto& spec) {
    io.required("id", spec.id);
    io.required("kind", spec.kind);
    // Has to stand between reading the kind, which it depends on, and reading the name, which may
    // replace it. It is compiled only for reading, so writing never overwrites the filter's own
    // name.
    if constexpr (json::isReader<decltype(io)>) spec.name = std::string(displayName(spec.kind));
    io.field("name", spec.name);
    io.field("enabled", spec.enabled);
    io.field("params", spec.params);
    io.field("sidechainSourceID", spec.sidechainSourceID);
    io.field("audioUnit", spec.audioUnit, decodeAudioUnitRef);
};

// A key added here is both read and written; renaming one leaves the value under the old key
// unread.
constexpr auto pushToFields = [](auto& io, auto& push) {
    io.field("pushToTalk", push.pushToTalk);
    io.field("pushToMute", push.pushToMute);
    io.field("releaseDelayMs", push.releaseDelayMs);
};

constexpr auto masterFields = [](auto& io, auto& master) {
    io.field("gainDB", master.gainDB);
    io.field("limiterEnabled", master.limiterEnabled);
    io.field("limiterCeilingDB", master.limiterCeilingDB);
    io.field("limiterReleaseMs", master.limiterReleaseMs);
    io.field("monitorGainDB", master.monitorGainDB);
};
} // namespace

std::expected<AudioUnitRef, JsonError> decodeAudioUnitRef(const Json& value) {
    return json::readFields<AudioUnitRef>(value, audioUnitFields, json::Reading::lenient);
}
Json toJson(const AudioUnitRef& ref) {
    return json::writeFields(ref, audioUnitFields);
}

std::expected<AudioFilterSpec, JsonError> decodeAudioFilterSpec(const Json& value) {
    return json::readFields<AudioFilterSpec>(value, audioFilterFields, json::Reading::lenient);
}
Json toJson(const AudioFilterSpec& spec) {
    return json::writeFields(spec, audioFilterFields);
}

std::expected<TrackMask, JsonError> decodeTrackMask(const Json& value) {
    // The range is checked before the cast to eight bits, as 256 would otherwise wrap to 0 and
    // pass as an empty mask.
    auto number = json::asInt(value);
    if (!number || *number < 0 || *number > 255)
        return std::unexpected(json::wrongType("", "a number 0…255"));
    return TrackMask(static_cast<std::uint8_t>(*number));
}
Json toJson(TrackMask mask) {
    return mask.rawValue;
}

std::expected<MonitoringMode, JsonError> decodeMonitoringMode(const Json& value) {
    // The fallback covers unknown mode names, so one of them doesn't make the decoding fail.
    return json::decodeEnumOr(value, MonitoringMode::off);
}

std::expected<PushToSettings, JsonError> decodePushToSettings(const Json& value) {
    return json::readFields<PushToSettings>(value, pushToFields, json::Reading::lenient);
}
Json toJson(const PushToSettings& push) {
    return json::writeFields(push, pushToFields);
}

std::expected<MasterSettings, JsonError> decodeMasterSettings(const Json& value) {
    return json::readFields<MasterSettings>(value, masterFields, json::Reading::lenient);
}
Json toJson(const MasterSettings& master) {
    return json::writeFields(master, masterFields);
}

} // namespace divezuz
