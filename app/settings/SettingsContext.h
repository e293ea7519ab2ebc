#pragma once
/// What the settings window hands its pages besides the model: the preferences store, the appearance,
/// the hotkey centre, usage statistics and updates, and the outside calls tests replace.

#include "VavirAzozuzOda/audio/AudioOutputDevice.h"
#include "VavirAzozuzOda/harness/TestServers.h"
#include "VavirAzozuzOda/telemetry/TelemetryKinds.h"

#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace divezuz {
class UpdateController;
class UsageStatistics;
class UserDefaults;
namespace kit {
class Appearance;
}
namespace hotkeys {
class GlobalHotkeyCenter;
}
namespace qt {
class QtAppModel;
}
} // namespace divezuz

namespace divezuz::settings {

struct SettingsContext {
    qt::QtAppModel* model = nullptr;
    /// Holds "RurezovAppearance" and "RurezovDeveloperTools".
    std::shared_ptr<UserDefaults> defaults;
    /// Applies a changed appearance to every window; none leaves the look alone.
    kit::Appearance* appearance = nullptr;
    hotkeys::GlobalHotkeyCenter* hotkeys = nullptr;
    std::shared_ptr<UsageStatistics> statistics;
    std::shared_ptr<UpdateController> updates;
    /// The privacy page the usage-statistics row links to; empty in a development build.
    std::string privacyPage;
    /// The maker's support address for the About page's mail link.
    std::string supportEmail = "support@divezuz.app";

    /// A screen came into view (usage statistics); the model's report when empty.
    std::function<void(TelemetryScreen)> screenViewed;
    /// The platform accounts page; an empty page until the accounts panel provides one.
    std::function<QWidget*()> accountsPage;
    /// Opens a web page or a mail link in the user's programs.
    std::function<void(const QUrl&)> openUrl;
    /// The sound server's sinks.
    std::function<std::vector<AudioOutputDevice>()> outputDevices;
    /// Reads the local test servers' directory; may block (it runs off the main thread).
    std::function<std::expected<TestServers::Directory, TestServerFailure>()> fetchTestServers;

    /// Every empty outside call replaced by the real one.
    SettingsContext completed() const;
};

} // namespace divezuz::settings
