/*
 * Turns the state of a channel into the looks, help texts and accessible names of its strip. A
 * look holds a symbol, pointers to palette members and an opacity, so it names colours without
 * fixing them, and the button resolves them when it paints. The functions keep no state, so a look
 * has to be asked for again when the state behind it changes.
 */
#include "app/mixer/StripRules.h"

#include <fmt/format.h>

#include <algorithm>

namespace divezuz::mixer {

using kit::Palette;

ButtonLook muteLook(bool muted) {
    if (muted) return {"speaker.slash.fill", &Palette::window, &Palette::warn, 1};
    return {"speaker.wave.2.fill", &Palette::secondary, &Palette::cardRaised, 1};
}

std::string muteHelp(bool muted) {
    return muted ? "Muted — click to unmute" : "Mute";
}

// Names what a click will do, not the present state: a muted channel called Mic reads "Unmute
// Mic".
std::string muteAccessibleName(bool muted, std::string_view name) {
    return fmt::format("{} {}", muted ? "Unmute" : "Mute", name);
}

std::string_view monitoringSymbol(MonitoringMode mode) {
    switch (mode) {
    case MonitoringMode::off:
        return "headphones";
    case MonitoringMode::monitorOnly:
        return "headphones.circle.fill";
    case MonitoringMode::monitorAndOutput:
        return "headphones.circle";
    }
    // Only a value outside the enum gets here, and it is treated like off; monitorLook falls back
    // the same way.
    return "headphones";
}

ButtonLook monitorLook(MonitoringMode mode) {
    std::string symbol(monitoringSymbol(mode));
    switch (mode) {
    case MonitoringMode::off:
        return {symbol, &Palette::tertiary, &Palette::cardRaised, 1};
    // Shares its colours with monitorAndOutput; the lower opacity and the filled symbol tell the
    // two apart.
    case MonitoringMode::monitorOnly:
        return {symbol, &Palette::window, &Palette::good, 0.65};
    case MonitoringMode::monitorAndOutput:
        return {symbol, &Palette::window, &Palette::good, 1};
    }
    return {symbol, &Palette::tertiary, &Palette::cardRaised, 1};
}

std::string monitorHelp(MonitoringMode mode) {
    // The order in brackets is fixed text, so nothing here adjusts it if the order of the modes on
    // a click changes.
    return fmt::format("{} — click to change (off → monitor and output → monitor only)", displayName(mode));
}

std::string monitorAccessibleName(MonitoringMode mode) {
    return fmt::format("Monitoring: {}", displayName(mode));
}

int enabledAudioFilterCount(const SourceDescriptor& source) {
    // A source without a filter list counts the same as one with an empty list. Otherwise only
    // enabled filters count: three filters with one switched off give 2.
    if (!source.audioFilters) return 0;
    return static_cast<int>(std::ranges::count(*source.audioFilters, true, &AudioFilterSpec::enabled));
}

ButtonLook filtersLook(int enabled) {
    if (enabled == 0) return {"fx", &Palette::tertiary, &Palette::cardRaised, 1};
    return {"fx", &Palette::window, &Palette::text, 0.85};
}

std::string filtersHelp(int enabled) {
    if (enabled <= 0) return "Audio filters: gate, noise suppression, compressor, EQ, plug-ins";
    // Only a count of 1 drops the plural ending: "1 audio filter", but "3 audio filters".
    return fmt::format("{} audio filter{} — edit", enabled, enabled == 1 ? "" : "s");
}

std::string filtersAccessibleName(std::string_view name) {
    return fmt::format("Audio filters for {}", name);
}

std::string channelNameHelp(std::string_view name, bool active) {
    if (active) return std::string(name);
    return fmt::format("{} — not heard: not visible in Program", name);
}

std::string channelAccessibleName(std::string_view name) {
    return fmt::format("{} channel", name);
}

std::string moreAccessibleName(std::string_view name) {
    return fmt::format("More for {}", name);
}

bool stripOffersRemove(SourceKind kind) {
    // Decides whether StripMenu adds its Remove item, which calls removeAudioInput; for other
    // kinds of source the item is left out.
    return isGlobalAudio(kind);
}

} // namespace divezuz::mixer
