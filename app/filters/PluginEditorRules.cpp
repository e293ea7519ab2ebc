/*
 * Turns readings and descriptions of plug-ins into the texts, limits and lists an editor shows,
 * without widgets or state.
 */
#include "app/filters/PluginEditorRules.h"

#include <fmt/format.h>

namespace divezuz::filters {

std::optional<std::string> pluginStatus(const PluginReading& reading) {
    if (!reading.present) return "Not loaded";
    // Readiness is tested before the error, so a ready plug-in reads as running even if an error
    // is recorded.
    if (reading.ready) {
        if (reading.latencyFrames < 1) return "Running";
        // At 48 frames per millisecond, 1024 frames give 21.3 ms.
        return fmt::format("Running · {:.1f} ms look-ahead", reading.latencyFrames / 48.0);
    }
    if (reading.loadError) return "Couldn't load: " + *reading.loadError;
    return std::nullopt;
}

std::string parameterText(float value, const std::string& unitName) {
    return fmt::format("{:.2f} {}", value, unitName);
}

float sliderTop(float minValue, float maxValue) {
    // A range from 0 to 0 gets the top 0.0001, which leaves the slider arithmetic a divisor above
    // zero.
    return maxValue <= minValue + 0.0001f ? minValue + 0.0001f : maxValue;
}

std::string pluginTitle(const std::optional<AudioUnitRef>& ref) {
    return ref ? ref->name : "Plug-in";
}

std::vector<AudioUnitRef> hostableEffects(const std::vector<AudioUnitCatalog::Entry>& installed) {
    std::vector<AudioUnitRef> refs;
    for (const auto& entry : installed)
        if (entry.hosting != AudioUnitCatalog::SandboxHosting::outOfProcessUnverified)
            refs.push_back(entry.ref);
    return refs;
}

} // namespace divezuz::filters
