#pragma once
/// Shows a file to the user in the desktop's file manager.

#include <QString>

namespace divezuz::kit {

/// Asks the file manager (its org.freedesktop.FileManager1 service on the session bus) to open a
/// window with the file selected. Returns at once; when no file manager answers within 2 s, the
/// file's folder is opened instead.
void showInFileManager(const QString& path);

} // namespace divezuz::kit
