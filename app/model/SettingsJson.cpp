// The stored form of the settings record and of the speed-test result inside it.
#include "app/model/Settings.h"
#include "app/model/UploadSpeedResult.h"

#include "VavirAzozuzOda/model/AudioJson.h"
#include "platform/foundation/Json.h"

namespace divezuz {

bool Settings::sameProfilePart(const Settings& other) const {
    return encoding == other.encoding && recordingEnabled == other.recordingEnabled &&
           recording == other.recording && master == other.master;
}

Json toJson(const UploadSpeedResult& result) {
    return Json{{"mbps", result.mbps},
                {"peakMbps", result.peakMbps},
                {"samples", result.samples},
                {"measuredAt", json::toJson(result.measuredAt)}};
}

std::expected<UploadSpeedResult, std::string> decodeUploadSpeedResult(const Json& value) {
    auto mbps = json::requireDouble(value, "mbps");
    auto peak = json::requireDouble(value, "peakMbps");
    auto samples = json::requireInt(value, "samples");
    auto measuredAt = json::requireDate(value, "measuredAt");
    for (const JsonError* error :
         {mbps ? nullptr : &mbps.error(), peak ? nullptr : &peak.error(),
          samples ? nullptr : &samples.error(), measuredAt ? nullptr : &measuredAt.error()})
        if (error) return std::unexpected(error->message());
    if (*samples < 0 || *samples > std::numeric_limits<int>::max())
        return std::unexpected(std::string("samples out of range"));
    return UploadSpeedResult{*mbps, *peak, static_cast<int>(*samples), *measuredAt};
}

std::expected<Settings, std::string> decodeSettings(const Json& value) {
    if (!value.is_object()) return std::unexpected(std::string("The settings are not a JSON object"));
    Settings s;
    s.encoding = json::readObject(value, "encoding", s.encoding,
                                  [](const Json& v) { return EncodingSettings::fromJson(v); });
    s.recordingEnabled = json::readBool(value, "recordingEnabled", s.recordingEnabled);
    s.recordingFolderBookmark = json::readOptionalBytes(value, "recordingFolderBookmark");
    s.streamerMode = json::readBool(value, "streamerMode", s.streamerMode);
    if (const Json* last = json::member(value, "lastSpeedTest"))
        if (auto result = decodeUploadSpeedResult(*last)) s.lastSpeedTest = *result;
    s.onboardingDone = json::readBool(value, "onboardingDone", s.onboardingDone);
    s.zadudaPromoHidden = json::readBool(value, "zadudaPromoHidden", s.zadudaPromoHidden);
    s.zadudaBrowsedOnce = json::readBool(value, "zadudaBrowsedOnce", s.zadudaBrowsedOnce);
    s.transitionMs = json::readInt(value, "transitionMs", s.transitionMs);
    s.studioMode = json::readBool(value, "studioMode", s.studioMode);
    s.hotkeys = readHotkeyBindings(value, "hotkeys");
    s.recording = json::readObject(value, "recording", s.recording,
                                   [](const Json& v) { return RecordingSettings::fromJson(v); });
    s.master =
        json::readObject(value, "master", s.master, [](const Json& v) { return decodeMasterSettings(v); });
    s.monitoringDeviceUID = json::readOptionalString(value, "monitoringDeviceUID");
    s.meterDecay = json::readString(value, "meterDecay", s.meterDecay);
    s.mixerLayout = json::readString(value, "mixerLayout", s.mixerLayout);
    s.orientation = json::readEnum(value, "orientation", s.orientation);
    s.rehearsalEnabled = json::readBool(value, "rehearsalEnabled", s.rehearsalEnabled);
    s.rehearsalCertificate = json::readOptionalBytes(value, "rehearsalCertificate");
    return s;
}

Json toJson(const Settings& s) {
    Json object{
        {"encoding", s.encoding.toJson()},
        {"recordingEnabled", s.recordingEnabled},
        {"streamerMode", s.streamerMode},
        {"onboardingDone", s.onboardingDone},
        {"zadudaPromoHidden", s.zadudaPromoHidden},
        {"zadudaBrowsedOnce", s.zadudaBrowsedOnce},
        {"transitionMs", s.transitionMs},
        {"studioMode", s.studioMode},
        {"hotkeys", toJson(s.hotkeys)},
        {"recording", s.recording.toJson()},
        {"master", toJson(s.master)},
        {"meterDecay", s.meterDecay},
        {"mixerLayout", s.mixerLayout},
        {"orientation", json::toJson(s.orientation)},
        {"rehearsalEnabled", s.rehearsalEnabled},
    };
    json::setOptional(object, "recordingFolderBookmark", s.recordingFolderBookmark);
    if (s.lastSpeedTest) object["lastSpeedTest"] = toJson(*s.lastSpeedTest);
    json::setOptional(object, "monitoringDeviceUID", s.monitoringDeviceUID);
    json::setOptional(object, "rehearsalCertificate", s.rehearsalCertificate);
    return object;
}

std::expected<std::string, JsonError> encodeSettingsFile(const Settings& settings) {
    return json::write(toJson(settings), json::WriteOptions{.pretty = true, .escapeSlashes = true});
}

std::optional<Settings> decodeSettingsFile(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::nullopt;
    auto settings = decodeSettings(*parsed);
    if (!settings) return std::nullopt;
    return *settings;
}

} // namespace divezuz
