#pragma once
/// The application-wide preferences kept in "settings.json".

#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/MasterSettings.h"
#include "VavirAzozuzOda/recording/RecordingSettings.h"
#include "app/model/UploadSpeedResult.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/JsonError.h"
#include "platform/foundation/JsonFwd.h"
#include "platform/image/RendererChoice.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// Four members, encoding, recordingEnabled, recording and master, also belong to the open studio
/// profile; the record itself knows nothing of profiles.
struct Settings {
    EncodingSettings encoding;
    /// Also record whenever the studio goes live.
    bool recordingEnabled = false;
    /// The folder the user chose for recordings, as stored bookmark bytes.
    std::optional<Bytes> recordingFolderBookmark;
    bool streamerMode = false;
    std::optional<UploadSpeedResult> lastSpeedTest;
    bool onboardingDone = false;
    bool zadudaPromoHidden = false;
    bool zadudaBrowsedOnce = false;
    std::int64_t transitionMs = 300;
    bool studioMode = false;
    std::vector<HotkeyBinding> hotkeys;
    RecordingSettings recording;
    MasterSettings master;
    /// The output device of the monitor mix; none is the desktop's default output.
    std::optional<std::string> monitoringDeviceUID;
    /// "fast", "medium" or "slow"; any other text is kept as it is and meters treat it as fast.
    std::string meterDecay = "fast";
    /// "vertical" or "horizontal"; kept as stored.
    std::string mixerLayout = "vertical";
    CanvasID orientation = CanvasID::landscape;
    bool rehearsalEnabled = false;
    /// The certificate the session trusts while the local test servers are in use.
    std::optional<Bytes> rehearsalCertificate;
    /// What draws the pictures from the next start on; none is automatic. The launch option
    /// `--renderer` wins over it.
    std::optional<RendererPreference> renderer;

    friend bool operator==(const Settings&, const Settings&) = default;

    /// True when the four members that belong to the profile are equal.
    bool sameProfilePart(const Settings& other) const;
};

/// Read and written as "automatic", "cpu" or "gpu".
inline std::optional<RendererPreference> fromString(std::string_view text, RendererPreference*) {
    return rendererPreferenceFromString(text);
}

/// The file's text: pretty-printed, keys sorted, "/" escaped. Fails on a value JSON cannot hold
/// (a non-finite number).
std::expected<std::string, JsonError> encodeSettingsFile(const Settings& settings);
/// Reads the text of "settings.json"; anything that is not a JSON object gives none.
std::optional<Settings> decodeSettingsFile(std::string_view text);

/// What a settings file held, and how much of it was damaged.
struct SettingsFileReading {
    /// None when the text is not a JSON object at all (cut short, garbage, empty).
    std::optional<Settings> settings;
    /// What was there but could not be read, at any depth and in reading order ("transitionMs",
    /// "recording.filenameTemplate", "hotkeys[2]"): each kept its default, or left its list.
    std::vector<std::string> damagedFields;

    bool damaged() const { return !settings || !damagedFields.empty(); }
};
/// `decodeSettingsFile`, also saying what it had to leave out.
SettingsFileReading readSettingsFile(std::string_view text);
/// The same of the file's parsed value.
SettingsFileReading readSettingsValue(const Json& value);

} // namespace divezuz
