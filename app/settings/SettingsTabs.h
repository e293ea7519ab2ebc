#pragma once
/// The settings window's fixed tab list, the tab a launch route opens, the tab a request from the
/// model switches to, and the screen each tab reports to usage statistics.

#include "VavirAzozuzOda/telemetry/TelemetryKinds.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz::settings {

struct SettingsTab {
    std::string_view id;
    std::string_view title;
    std::string_view symbol;
    TelemetryScreen screen;
};

/// The nine tabs in sidebar order; nothing adds, hides or reorders one.
const std::array<SettingsTab, 9>& settingsTabs();

/// The screen a tab id reports; anything that is no id (a differently written one too) reports the
/// General page's.
TelemetryScreen telemetryScreen(std::string_view tab);

/// The title of the tab shown, "Settings" for an id that names none.
std::string_view settingsTitle(std::string_view tab);

/// Whether a launch route asks for the settings window (the route words of the settings pages).
bool routeOpensSettings(const std::optional<std::string>& route);

/// The tab the window opens on for a launch route.
std::string initialSettingsTab(const std::optional<std::string>& route);

/// The tab after a request: the requested id when it names a tab, otherwise the current one. The
/// request is consumed either way.
std::string tabAfterRequest(const std::string& current, const std::optional<std::string>& request);

} // namespace divezuz::settings
