#include "VavirAzozuzOda/recording/RecordingSettings.h"

#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/model/ModelHash.h"

#include <utility>

namespace divezuz {

std::string_view toString(RecordingMode mode) {
    return mode == RecordingMode::separate ? "separate" : "passthrough";
}

std::optional<RecordingMode> recordingModeFromString(std::string_view text) {
    if (text == "passthrough") return RecordingMode::passthrough;
    if (text == "separate") return RecordingMode::separate;
    return std::nullopt;
}

std::optional<RecordingMode> recordingModeFromJson(const Json& value) {
    auto text = json::asString(value);
    if (!text) return std::nullopt;
    return *text == "separate" ? RecordingMode::separate : RecordingMode::passthrough;
}

namespace {

int readInt32(const Json& obj, std::string_view key, int fallback) {
    auto value = json::readOptionalInt(obj, key);
    return value && std::in_range<int>(*value) ? static_cast<int>(*value) : fallback;
}

/// The whole list or nothing: one unknown canvas makes the stored list unreadable.
std::optional<std::vector<CanvasID>> canvasesFromJson(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<CanvasID> canvases;
    for (const Json& element : value) {
        auto canvas = json::asEnum<CanvasID>(element);
        if (!canvas) return std::nullopt;
        canvases.push_back(*canvas);
    }
    return canvases;
}

} // namespace

SplitPolicy RecordingSettings::split() const {
    if (splitMinutes > 0) return SplitPolicy::everySeconds(splitMinutes * 60);
    if (auto bytes = SplitPolicy::byteCount(splitMegabytes * 1'000'000))
        return SplitPolicy::everyBytes(*bytes);
    return SplitPolicy::never();
}

RecordingContainer RecordingSettings::effectiveContainer() const {
    if (mode == RecordingMode::separate && codec == VideoCodec::prores422) return RecordingContainer::mov;
    return container;
}

Json RecordingSettings::toJson() const {
    Json canvasList = Json::array();
    for (CanvasID canvas : canvases)
        canvasList.push_back(json::writeEnum(canvas));
    return Json{{"filenameTemplate", filenameTemplate},
                {"container", json::writeEnum(container)},
                {"canvases", std::move(canvasList)},
                {"tracks", divezuz::toJson(tracks)},
                {"mode", json::writeEnum(mode)},
                {"codec", json::writeEnum(codec)},
                {"rateControl", json::writeEnum(rateControl)},
                {"quality", quality},
                {"bitrateKbps", bitrateKbps},
                {"audioKbps", audioKbps},
                {"splitMinutes", splitMinutes},
                {"splitMegabytes", splitMegabytes},
                {"replaySeconds", replaySeconds},
                {"replayAutoStart", replayAutoStart}};
}

std::optional<RecordingSettings> RecordingSettings::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const RecordingSettings d;
    RecordingSettings s;
    s.filenameTemplate = json::readString(value, "filenameTemplate", d.filenameTemplate);
    if (s.filenameTemplate == legacyDefaultTemplate) s.filenameTemplate = defaultTemplate;
    const Json* container = json::member(value, "container");
    s.container = recordingContainerFromJson(container ? *container : Json());
    s.canvases = json::readObject(value, "canvases", d.canvases, canvasesFromJson);
    s.tracks = json::readObject(value, "tracks", d.tracks, decodeTrackMask);
    s.mode = json::readObject(value, "mode", d.mode, recordingModeFromJson);
    s.codec = json::readEnum(value, "codec", d.codec);
    // The rate control reads as it does everywhere: an unknown text is CBR.
    s.rateControl = json::readObject(value, "rateControl", d.rateControl, rateControlFromJson);
    s.quality = json::readDouble(value, "quality", d.quality);
    s.bitrateKbps = readInt32(value, "bitrateKbps", d.bitrateKbps);
    s.audioKbps = readInt32(value, "audioKbps", d.audioKbps);
    s.splitMinutes = json::readDouble(value, "splitMinutes", d.splitMinutes);
    s.splitMegabytes = json::readDouble(value, "splitMegabytes", d.splitMegabytes);
    s.replaySeconds = json::readDouble(value, "replaySeconds", d.replaySeconds);
    s.replayAutoStart = json::readBool(value, "replayAutoStart", d.replayAutoStart);
    return s;
}

} // namespace divezuz

std::size_t
std::hash<divezuz::RecordingSettings>::operator()(const divezuz::RecordingSettings& s) const noexcept {
    return divezuz::ModelHasher()
        .add(s.filenameTemplate)
        .add(s.container)
        .add(s.canvases)
        .add(s.tracks)
        .add(s.mode)
        .add(s.codec)
        .add(s.rateControl)
        .add(s.quality)
        .add(s.bitrateKbps)
        .add(s.audioKbps)
        .add(s.splitMinutes)
        .add(s.splitMegabytes)
        .add(s.replaySeconds)
        .add(s.replayAutoStart)
        .value();
}
