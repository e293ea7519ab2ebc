#pragma once
/// The program's entry: checks for a desktop session, reads the launch options, builds the studio and
/// runs Qt's event loop until the quit coordinator finishes.

namespace divezuz::shell {

/// Exit codes: 0 after a normal quit, 1 without a desktop session, 2 for unusable launch options.
int runStudio(int argc, char** argv);

/// True when Qt has somewhere to show windows: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool hasDesktopSession();

} // namespace divezuz::shell
