#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/model/JsonMaps.h"
#include "VavirAzozuzOda/model/ModelJson.h"

namespace divezuz {

namespace {
/// An empty list is stored as no list, so a document's empty array reads back as absent.
template <class T> std::optional<std::vector<T>> nonEmpty(std::vector<T> list) {
    if (list.empty()) return std::nullopt;
    return list;
}
} // namespace

std::optional<FilterSpec> decodeFilterSpec(const Json& value) {
    auto kind = json::readOptionalEnum<FilterKind>(value, "kind");
    if (!kind) return std::nullopt;
    auto id = json::readOptionalUuid(value, "id");
    FilterSpec spec(*kind, json::readOptionalString(value, "name"), id ? *id : Uuid::random());
    spec.enabled = json::readBool(value, "enabled", true);
    spec.params = json::readObject(value, "params", NumberMap{}, decodeNumberMap);
    spec.colors = json::readObject(value, "colors", TextMap{}, decodeTextMap);
    spec.options = json::readObject(value, "options", TextMap{}, decodeTextMap);
    spec.file = readOptionalMember(value, "file", decodeFileRef);
    return spec;
}

Json toJson(const FilterSpec& spec) {
    Json object = {{"id", json::toJson(spec.id)},
                   {"kind", json::writeEnum(spec.kind)},
                   {"name", spec.name},
                   {"enabled", spec.enabled},
                   {"params", toJson(spec.params)},
                   {"colors", toJson(spec.colors)},
                   {"options", toJson(spec.options)}};
    if (spec.file) object["file"] = toJson(*spec.file);
    return object;
}

std::optional<SourceDescriptor> decodeSourceDescriptor(const Json& value) {
    auto id = json::readOptionalUuid(value, "id");
    auto kind = json::readOptionalEnum<SourceKind>(value, "kind");
    if (!id || !kind) return std::nullopt;
    SourceDescriptor d(*id, json::readString(value, "name", std::string(toString(*kind))), *kind);
    d.colorHex = json::readOptionalString(value, "colorHex");
    d.path = json::readOptionalString(value, "path");
    d.bookmark = json::readOptionalBytes(value, "bookmark");
    d.text = readOptionalMember(value, "text", decodeTextStyle);
    d.deviceID = json::readOptionalString(value, "deviceID");
    d.bundleID = json::readOptionalString(value, "bundleID");
    d.avSync = json::readOptionalBool(value, "avSync");
    d.stress = json::readOptionalBool(value, "stress");
    d.loop = json::readOptionalBool(value, "loop");
    d.captureAudio = json::readOptionalBool(value, "captureAudio");
    d.gainDB = json::readDouble(value, "gainDB");
    d.muted = json::readBool(value, "muted");
    d.syncOffsetMs = json::readDouble(value, "syncOffsetMs");
    d.filters = nonEmpty(json::readLossyArray(value, "filters", decodeFilterSpec));
    d.width = json::readOptionalInt(value, "width");
    d.height = json::readOptionalInt(value, "height");
    d.sceneID = json::readOptionalUuid(value, "sceneID");
    d.slideshow = readOptionalMember(value, "slideshow", decodeSlideshowSettings);
    d.browser = readOptionalMember(value, "browser", decodeBrowserSettings);
    d.balance = json::readDouble(value, "balance");
    d.monitoring = json::readObject(value, "monitoring", MonitoringMode::off, decodeMonitoringMode);
    d.tracks = json::readObject(value, "tracks", TrackMask::all(), decodeTrackMask);
    d.push = json::readObject(value, "push", PushToSettings{}, decodePushToSettings);
    d.audioFilters = nonEmpty(json::readLossyArray(value, "audioFilters", decodeAudioFilterSpec));
    d.tone = readOptionalMember(value, "tone", decodeToneSettings);
    return d;
}

Json toJson(const SourceDescriptor& d) {
    Json object = {{"id", json::toJson(d.id)}, {"name", d.name}, {"kind", json::writeEnum(d.kind)}};
    json::setOptional(object, "colorHex", d.colorHex);
    json::setOptional(object, "path", d.path);
    json::setOptional(object, "bookmark", d.bookmark);
    if (d.text) object["text"] = toJson(*d.text);
    json::setOptional(object, "deviceID", d.deviceID);
    json::setOptional(object, "bundleID", d.bundleID);
    json::setOptional(object, "avSync", d.avSync);
    json::setOptional(object, "stress", d.stress);
    json::setOptional(object, "loop", d.loop);
    json::setOptional(object, "captureAudio", d.captureAudio);
    object["gainDB"] = d.gainDB;
    object["muted"] = d.muted;
    object["syncOffsetMs"] = d.syncOffsetMs;
    if (d.filters) object["filters"] = arrayToJson(*d.filters);
    json::setOptional(object, "width", d.width);
    json::setOptional(object, "height", d.height);
    json::setOptional(object, "sceneID", d.sceneID);
    if (d.slideshow) object["slideshow"] = toJson(*d.slideshow);
    if (d.browser) object["browser"] = toJson(*d.browser);
    object["balance"] = d.balance;
    object["monitoring"] = json::writeEnum(d.monitoring);
    object["tracks"] = toJson(d.tracks);
    object["push"] = toJson(d.push);
    if (d.audioFilters) object["audioFilters"] = arrayToJson(*d.audioFilters);
    if (d.tone) object["tone"] = toJson(*d.tone);
    return object;
}

} // namespace divezuz
