#pragma once
/// The program's entry: reads the launch options, then either runs a scenario without a window or
/// checks for a desktop session, builds the studio and runs Qt's event loop until the quit coordinator
/// finishes.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {
struct LaunchOptions;
}

namespace divezuz::shell {

/// Exit codes: 0 after a normal quit, 1 without a desktop session, 2 for unusable launch options.
int runStudio(int argc, char** argv);

/// `divezuz --scenario FILE`: 0 after a normal end, 1 when the run failed, 2 for a damaged scenario.
int runScripted(LaunchOptions launch, int argc, char** argv);

/// The Qt platform the studio asks for in a Wayland session where the user chose none: XWayland
/// ("xcb") when the session has an X server, else Wayland itself; none outside Wayland sessions.
std::optional<std::string> qtPlatformForSession(bool waylandSession, std::string_view qtPlatform,
                                                std::string_view x11Display);

/// True when Qt has somewhere to show windows: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool hasDesktopSession();

} // namespace divezuz::shell
