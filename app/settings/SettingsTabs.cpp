/*
 * Keeps the fixed table of settings pages and answers questions about tab ids and launch routes
 * from it. Title, screen and request lookups go through find and differ only in what they fall
 * back to when an id is unknown. Route questions are passed to routeEffect, whose pane name serves
 * as the tab id.
 */
#include "app/settings/SettingsTabs.h"

#include "app/model/LaunchOptions.h"

namespace divezuz::settings {

const std::array<SettingsTab, 9>& settingsTabs() {
    // The array size must match the number of entries: with fewer, the rest would be blank tabs
    // with an empty id.
    static const std::array<SettingsTab, 9> tabs{{
        {"general", "General", "gearshape", TelemetryScreen::settingsGeneral},
        {"output", "Output", "slider.horizontal.3", TelemetryScreen::settingsOutput},
        {"audio", "Audio", "waveform", TelemetryScreen::settingsAudio},
        {"recording", "Recording", "record.circle", TelemetryScreen::settingsRecording},
        {"hotkeys", "Hotkeys", "keyboard", TelemetryScreen::settingsHotkeys},
        {"accounts", "Accounts", "person.crop.circle", TelemetryScreen::settingsAccounts},
        {"privacy", "Privacy", "lock", TelemetryScreen::settingsPrivacy},
        {"advanced", "Advanced", "wrench.and.screwdriver", TelemetryScreen::settingsAdvanced},
        {"about", "About", "info.circle", TelemetryScreen::settingsAbout},
    }};
    return tabs;
}

namespace {

// Compares exactly, so "Audio" does not match "audio". The pointer leads into the static table and
// stays valid while the program runs.
const SettingsTab* find(std::string_view id) {
    for (const auto& tab : settingsTabs())
        if (tab.id == id) return &tab;
    return nullptr;
}

} // namespace

TelemetryScreen telemetryScreen(std::string_view tab) {
    const SettingsTab* found = find(tab);
    return found ? found->screen : TelemetryScreen::settingsGeneral;
}

std::string_view settingsTitle(std::string_view tab) {
    const SettingsTab* found = find(tab);
    return found ? found->title : std::string_view("Settings");
}

bool routeOpensSettings(const std::optional<std::string>& route) {
    if (!route) return false;
    RouteEffect effect = routeEffect(route);
    if (effect.sheet) return false;
    // The general pane alone does not count as a request for settings, so it needs one of the two
    // route words; another pane is enough by itself.
    return effect.settingsPane != "general" || *route == "settings" || *route == "settingsGeneral";
}

std::string initialSettingsTab(const std::optional<std::string>& route) {
    return std::string(routeEffect(route).settingsPane);
}

std::string tabAfterRequest(const std::string& current, const std::optional<std::string>& request) {
    if (request && find(*request)) return *request;
    return current;
}

} // namespace divezuz::settings
