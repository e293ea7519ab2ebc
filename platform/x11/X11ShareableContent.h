#pragma once
/// What an X server offers to capture: its RandR monitors, the windows the window manager lists
/// (or, with no EWMH manager, the root's named children) and the applications those windows belong
/// to, grouped by their class. One process's own windows, and every window of their classes, stay out.

#include "platform/x11/X11Error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct X11ShareableContent {
    struct Monitor {
        std::string name; ///< the RandR monitor's name, what a display capture binds to
        int x = 0, y = 0, width = 0, height = 0;
        bool primary = false;
        bool operator==(const Monitor&) const = default;
    };
    struct Window {
        std::uint32_t id = 0;
        std::string title;    ///< _NET_WM_NAME, else WM_NAME; may be empty
        std::string instance; ///< first half of WM_CLASS
        std::string wmClass;  ///< second half of WM_CLASS
        std::optional<int> pid;
        bool operator==(const Window&) const = default;
    };
    struct Application {
        std::string wmClass; ///< what an application capture binds to
        std::vector<std::uint32_t> windows;
        bool operator==(const Application&) const = default;
    };

    std::vector<Monitor> monitors;         ///< in the server's order
    std::vector<Window> windows;           ///< in the manager's order (oldest first)
    std::vector<Application> applications; ///< in the order of their first window

    /// Reads `displayName` (empty: $DISPLAY). Windows of process `excludedPID`, and every window that
    /// shares a class with one of them, are left out: the picker never offers the studio itself.
    static std::expected<X11ShareableContent, X11Error> read(const std::string& displayName = {},
                                                             std::optional<int> excludedPID = std::nullopt);
};

} // namespace divezuz
