#pragma once
/// Why a display or window capture could not start or stopped.

#include <string>

namespace divezuz {

struct X11Error {
    enum class Kind {
        noDisplay,         ///< the X server cannot be reached
        missingExtension,  ///< the server lacks an extension capture needs
        noSuchMonitor,     ///< no RandR monitor has the name
        noSuchWindow,      ///< the window id names no window
        windowClosed,      ///< the captured window went away
        noWindows,         ///< the application has no window on screen
        unsupportedFormat, ///< pixels are not 32 bits wide
        badReply,          ///< the server answered with fewer bytes than asked for
    };
    Kind kind;
    std::string detail;
    /// What users read.
    std::string message() const;
};

} // namespace divezuz
