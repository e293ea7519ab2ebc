/*
 * Turns the kind of a capture failure, plus its detail where the wording uses one, into the
 * sentence users read.
 */
#include "platform/x11/X11Error.h"

namespace divezuz {

std::string X11Error::message() const {
    switch (kind) {
    case Kind::noDisplay:
        // The detail is optional here: ":1" gives "Cannot connect to the X display :1." and an
        // empty one leaves no stray space.
        return "Cannot connect to the X display" + (detail.empty() ? std::string() : " " + detail) + ".";
    case Kind::missingExtension:
        return "The X server lacks the " + detail + " extension needed for capture.";
    case Kind::noSuchMonitor:
        return "The display \"" + detail + "\" is not connected.";
    case Kind::noSuchWindow:
        return "The window is not available.";
    case Kind::windowClosed:
        return "The window was closed.";
    case Kind::noWindows:
        return "The application \"" + detail + "\" has no window on screen.";
    case Kind::unsupportedFormat:
        return "The display uses a pixel format that cannot be captured.";
    case Kind::badReply:
        return "The X server sent an incomplete picture.";
    }
    // Reached only if kind holds none of the listed values.
    return "Screen capture failed.";
}

} // namespace divezuz
