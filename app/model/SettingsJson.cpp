/*
 * Maps settings and speed-test results to and from JSON through one field list per type, which
 * both reading and writing walk, so a key cannot differ between the two directions. Settings are
 * read leniently and speed-test results strictly. File text is parsed first and then handed to the
 * value decoders; the reading that reports damage uses the same settings decoder as the plain one.
 */
#include "app/model/SettingsJson.h"

#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/hotkeys/HotkeysJson.h"
#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/recording/RecordingJson.h"
#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
constexpr auto speedTestFields = [](auto& io, auto& r) {
    io.field("mbps", r.mbps);
    io.field("peakMbps", r.peakMbps);
    io.field("samples", r.samples);
    io.field("measuredAt", r.measuredAt);
};

// The keys are the stored format: after renaming one, files written earlier would no longer supply
// that member and it would fall back to its default.
constexpr auto settingsFields = [](auto& io, auto& s) {
    io.field("encoding", s.encoding, decodeEncodingSettings);
    io.field("recordingEnabled", s.recordingEnabled);
    io.field("recordingFolderBookmark", s.recordingFolderBookmark);
    io.field("streamerMode", s.streamerMode);
    io.field("lastSpeedTest", s.lastSpeedTest, decodeUploadSpeedResult);
    io.field("onboardingDone", s.onboardingDone);
    io.field("zadudaPromoHidden", s.zadudaPromoHidden);
    io.field("zadudaBrowsedOnce", s.zadudaBrowsedOnce);
    io.field("transitionMs", s.transitionMs);
    io.field("studioMode", s.studioMode);
    io.field("hotkeys", s.hotkeys, decodeHotkeyBinding);
    io.field("recording", s.recording, decodeRecordingSettings);
    io.field("master", s.master, decodeMasterSettings);
    io.field("monitoringDeviceUID", s.monitoringDeviceUID);
    io.field("meterDecay", s.meterDecay);
    io.field("mixerLayout", s.mixerLayout);
    io.field("orientation", s.orientation);
    io.field("rehearsalEnabled", s.rehearsalEnabled);
    io.field("rehearsalCertificate", s.rehearsalCertificate);
    io.field("renderer", s.renderer);
};
} // namespace

std::expected<UploadSpeedResult, JsonError> decodeUploadSpeedResult(const Json& value) {
    auto result = json::readFields<UploadSpeedResult>(value, speedTestFields, json::Reading::strict);
    // The member's type allows negative numbers, so a count of -1 is turned down here, while 0
    // passes.
    if (result && result->samples < 0) return std::unexpected(json::wrongType("samples", "a count"));
    return result;
}
Json toJson(const UploadSpeedResult& result) {
    return json::writeFields(result, speedTestFields);
}

std::expected<Settings, JsonError> decodeSettings(const Json& value) {
    return json::readFields<Settings>(value, settingsFields, json::Reading::lenient);
}
Json toJson(const Settings& settings) {
    return json::writeFields(settings, settingsFields);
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

SettingsFileReading readSettingsFile(std::string_view text) {
    auto parsed = json::parse(text);
    // Text that does not parse gives a reading with no settings and an empty field list, which
    // damaged() still counts as damage.
    if (!parsed) return {};
    return readSettingsValue(*parsed);
}

SettingsFileReading readSettingsValue(const Json& value) {
    SettingsFileReading reading;
    // Checked before decoding so that a non-object leaves the settings empty; the fallback below
    // would otherwise turn it into plain defaults.
    if (!value.is_object()) return reading;
    // The record notes what the lenient reading left out at any depth: a wrong type inside the
    // recording settings is as much damage as a wrong type at the top.
    json::DamageRecord record;
    // The record is not passed to the decoder, so it has to exist before this call for its paths
    // to cover the reading.
    reading.settings = decodeSettings(value).value_or(Settings{});
    reading.damagedFields = record.paths();
    return reading;
}

} // namespace divezuz
