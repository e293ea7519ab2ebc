/*
 * Each kind has a fixed sentence except `failed`, which breaks out of the switch to the formatted
 * text, the one place where the X error code appears.
 */
#include "app/hotkeys/HotkeyGrabError.h"

#include <fmt/format.h>

namespace divezuz::hotkeys {

std::string HotkeyGrabError::message() const {
    switch (kind) {
    case Kind::notAccepted:
        return "Linux doesn't accept this shortcut";
    case Kind::inUse:
        return "In use by another app";
    case Kind::failed:
        break;
    case Kind::noX11:
        return "Global shortcuts need an X11 session";
    }
    return fmt::format("Couldn't register this shortcut (error {})", code);
}

} // namespace divezuz::hotkeys
