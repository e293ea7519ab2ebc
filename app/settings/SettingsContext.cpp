#include "app/settings/SettingsContext.h"

#include <QDesktopServices>

namespace divezuz::settings {

SettingsContext SettingsContext::completed() const {
    SettingsContext c = *this;
    if (!c.openUrl) c.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!c.outputDevices) c.outputDevices = [] { return AudioOutputDevice::all(); };
    if (!c.fetchTestServers)
        c.fetchTestServers = [] { return TestServers::fetch(TestServers::statusPort, 3); };
    return c;
}

} // namespace divezuz::settings
