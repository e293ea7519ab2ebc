#pragma once
/// What the plug-in editor shows of a hosted plug-in: its status line, its parameters' texts and
/// slider ends, and which installed effects the add menu offers.

#include "VavirAzozuzOda/audio/AudioUnitCatalog.h"

#include <optional>
#include <string>
#include <vector>

namespace divezuz::filters {

/// What one look at the live processor saw.
struct PluginReading {
    bool present = false; ///< a plug-in processor runs for the filter
    bool ready = false;
    int latencyFrames = 0;
    std::optional<std::string> loadError; ///< the failure's description
};

inline constexpr const char* loadingStatus = "Loading…";
inline constexpr const char* stillLoadingStatus = "Still loading…";
inline constexpr const char* pluginSettingsLabel = "Change Plug-in Settings";
/// How many times the editor looks, 100 ms apart, before it says the plug-in is still loading.
inline constexpr int statusChecks = 40;

/// "Running", "Running · 21.3 ms look-ahead" (at 48 kHz), "Not loaded", "Couldn't load: …", or none
/// while the plug-in is still loading.
std::optional<std::string> pluginStatus(const PluginReading& reading);
/// "0.50 dB"; an empty unit leaves the trailing blank.
std::string parameterText(float value, const std::string& unitName);
/// The slider's upper end: a range narrower than 0.0001 is widened to that.
float sliderTop(float minValue, float maxValue);
/// The plug-in's name, or "Plug-in" when the filter names none.
std::string pluginTitle(const std::optional<AudioUnitRef>& ref);
/// Installed effects in catalogue order, without those that cannot be hosted safely.
std::vector<AudioUnitRef> hostableEffects(const std::vector<AudioUnitCatalog::Entry>& installed);

} // namespace divezuz::filters
