#pragma once
/// What a display, window or application capture shows: a monitor, one window, or every window of
/// one application class — found on the X server, or chosen in the desktop's own picker.

#include <cstdint>
#include <memory>
#include <string>

namespace divezuz {

class ScreenCastSession;

struct ScreenCaptureTarget {
    enum class Kind { display, window, application };
    Kind kind = Kind::display;
    /// RandR monitor name for a display; empty means the whole X screen.
    std::string monitor;
    /// X window id for a window.
    std::uint32_t window = 0;
    /// WM_CLASS class (or instance) name for an application.
    std::string wmClass;
    /// Set when the desktop's picker chose the content (Wayland): the open sharing session, whose
    /// stream is captured in place of anything on an X server. Sharing ends when the last holder lets go.
    std::shared_ptr<ScreenCastSession> portal;

    static ScreenCaptureTarget display(std::string monitor = {}) {
        return {Kind::display, std::move(monitor), 0, {}, nullptr};
    }
    static ScreenCaptureTarget forWindow(std::uint32_t window) {
        return {Kind::window, {}, window, {}, nullptr};
    }
    static ScreenCaptureTarget application(std::string wmClass) {
        return {Kind::application, {}, 0, std::move(wmClass), nullptr};
    }
    static ScreenCaptureTarget shared(Kind kind, std::shared_ptr<ScreenCastSession> session) {
        return {kind, {}, 0, {}, std::move(session)};
    }
    bool operator==(const ScreenCaptureTarget&) const = default;
};

} // namespace divezuz
