#pragma once
/// The program's entry: reads the launch options, then either runs a scenario without a window or
/// checks for a desktop session, builds the studio and runs Qt's event loop until the quit coordinator
/// finishes.

namespace divezuz {
struct LaunchOptions;
}

namespace divezuz::shell {

/// Exit codes: 0 after a normal quit, 1 without a desktop session, 2 for unusable launch options.
int runStudio(int argc, char** argv);

/// `divezuz --scenario FILE`: 0 after a normal end, 1 when the run failed, 2 for a damaged scenario.
int runScripted(LaunchOptions launch, int argc, char** argv);

/// True when Qt has somewhere to show windows: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool hasDesktopSession();

} // namespace divezuz::shell
