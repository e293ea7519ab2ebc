/*
 * Sends one D-Bus request to the file manager and handles the reply in a callback, which falls
 * back to opening the folder.
 */
#include "app/kit/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace divezuz::kit {

void showInFileManager(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, not plain paths.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Worked out now and captured by value, since the caller's path may be gone when the reply
    // arrives.
    QString folder = QFileInfo(path).absolutePath();
    // Asynchronous: a file manager that takes its time to start must not freeze the window.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* done) {
        if (done->isError()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        }
        // The watcher has no parent, so it must delete itself; deleteLater waits until its own
        // signal has returned.
        done->deleteLater();
    });
}

} // namespace divezuz::kit
