#include "platform/screencast/ScreenCastError.h"

namespace divezuz {

std::string ScreenCastError::message() const {
    if (kind == Kind::cancelled) return "Screen sharing was cancelled in the desktop's picker.";
    // Almost every failure comes down to a desktop without a working portal: say which packages make one.
    std::string text = detail.empty() ? std::string("The desktop's screen sharing failed") : detail;
    if (text.back() != '.') text += '.';
    return text + " Screen sharing on Wayland needs the desktop portal: install xdg-desktop-portal with the "
                  "backend of your desktop (xdg-desktop-portal-gnome, xdg-desktop-portal-kde or "
                  "xdg-desktop-portal-wlr), then log out and in again.";
}

} // namespace divezuz
