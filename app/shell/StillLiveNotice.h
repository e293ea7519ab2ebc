#pragma once
/// What the first close of the main window while live says: the studio stays on air with no window,
/// and how to bring the window back.

#include <QString>

namespace divezuz::shell {

/// The notice, naming the status-area icon where there is one.
QString stillLiveText(bool tray);

/// Sends `text` to the desktop's notification service (org.freedesktop.Notifications on the session
/// bus); false when there is none or it refused.
bool notifyDesktop(const QString& text);

} // namespace divezuz::shell
