/*
 * Saves enough about a picked X11 target to find it again in a later listing of shareable content,
 * and does that lookup. The two functions must agree on the descriptor fields: a display uses
 * deviceID for its monitor name, a window uses bundleID for its class and deviceID for its title,
 * and an application uses bundleID alone.
 */
#include "VavirAzozuzOda/sources/ScreenTargetRecall.h"

#include <algorithm>

namespace divezuz {

void rememberTarget(SourceDescriptor& source, const ScreenCaptureTarget& target,
                    const X11ShareableContent& content) {
    // Content the desktop's picker chose has nothing on the X server to be found by again.
    if (target.portal) return;
    switch (target.kind) {
    case ScreenCaptureTarget::Kind::display:
        source.deviceID = target.monitor;
        return;
    case ScreenCaptureTarget::Kind::window: {
        // The id finds the window only in the current listing; class and title are what get
        // stored. A window already gone from the listing leaves the descriptor unchanged.
        auto window = std::ranges::find(content.windows, target.window, &X11ShareableContent::Window::id);
        if (window == content.windows.end()) return;
        source.bundleID = window->wmClass;
        source.deviceID = window->title;
        return;
    }
    case ScreenCaptureTarget::Kind::application:
        source.bundleID = target.wmClass;
        return;
    }
}

std::optional<ScreenCaptureTarget> findTargetAgain(const SourceDescriptor& source,
                                                   const X11ShareableContent& content) {
    switch (source.kind) {
    case SourceKind::screen: {
        if (!source.deviceID) return std::nullopt;
        // An empty name, unlike an absent one, skips the monitor lookup and yields the display
        // target without a name.
        if (source.deviceID->empty()) return ScreenCaptureTarget::display();
        if (std::ranges::find(content.monitors, *source.deviceID, &X11ShareableContent::Monitor::name) ==
            content.monitors.end())
            return std::nullopt;
        return ScreenCaptureTarget::display(*source.deviceID);
    }
    case SourceKind::window: {
        if (!source.bundleID || !source.deviceID) return std::nullopt;
        // Both texts must match exactly, so a window whose title has changed is not found. Among
        // windows with equal class and title, the first listed wins.
        for (const auto& window : content.windows)
            if (window.wmClass == *source.bundleID && window.title == *source.deviceID)
                return ScreenCaptureTarget::forWindow(window.id);
        return std::nullopt;
    }
    case SourceKind::application: {
        if (!source.bundleID) return std::nullopt;
        if (std::ranges::find(content.applications, *source.bundleID,
                              &X11ShareableContent::Application::wmClass) == content.applications.end())
            return std::nullopt;
        return ScreenCaptureTarget::application(*source.bundleID);
    }
    default:
        return std::nullopt;
    }
}

} // namespace divezuz
