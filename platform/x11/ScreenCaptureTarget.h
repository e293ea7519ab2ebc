#pragma once
/// What a display, window or application capture shows: a monitor, one window, or every window of
/// one application class.

#include <cstdint>
#include <string>

namespace divezuz {

struct ScreenCaptureTarget {
    enum class Kind { display, window, application };
    Kind kind = Kind::display;
    /// RandR monitor name for a display; empty means the whole X screen.
    std::string monitor;
    /// X window id for a window.
    std::uint32_t window = 0;
    /// WM_CLASS class (or instance) name for an application.
    std::string wmClass;

    static ScreenCaptureTarget display(std::string monitor = {}) {
        return {Kind::display, std::move(monitor), 0, {}};
    }
    static ScreenCaptureTarget forWindow(std::uint32_t window) { return {Kind::window, {}, window, {}}; }
    static ScreenCaptureTarget application(std::string wmClass) {
        return {Kind::application, {}, 0, std::move(wmClass)};
    }
    bool operator==(const ScreenCaptureTarget&) const = default;
};

} // namespace divezuz
