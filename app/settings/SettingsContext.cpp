/*
 * Fills the empty callbacks of a copy of the context with working defaults and leaves those
 * already set, such as a test's, untouched.
 */
#include "app/settings/SettingsContext.h"

#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QDesktopServices>

namespace divezuz::settings {

SettingsContext SettingsContext::completed() const {
    SettingsContext c = *this;
    // Without a model screenViewed stays empty, and calling an empty std::function throws, so a
    // caller without a model must check it first.
    if (!c.screenViewed && c.model) {
        auto* model = c.model;
        c.screenViewed = [model](TelemetryScreen screen) { model->model().screenViewed(screen); };
    }
    if (!c.openUrl) c.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!c.outputDevices) c.outputDevices = [] { return AudioOutputDevice::all(); };
    if (!c.fetchTestServers)
        c.fetchTestServers = [] { return TestServers::fetch(TestServers::statusPort(), 3); };
    return c;
}

} // namespace divezuz::settings
