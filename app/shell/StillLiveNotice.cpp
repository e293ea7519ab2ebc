#include "app/shell/StillLiveNotice.h"

#include "app/BuildVersion.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace divezuz::shell {

QString stillLiveText(bool tray) {
    if (tray) {
        return QStringLiteral("Divezuz is still live. Click its icon in the system tray, or start Divezuz "
                              "again, to bring its window back.");
    }
    return QStringLiteral("Divezuz is still live. Start Divezuz again to bring its window back.");
}

bool notifyDesktop(const QString& text) {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked first, so that a bus without the service never starts one or waits for it.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/Notifications"), service, QStringLiteral("Notify"));
    // Under the application's icon and entry, as the desktop shows the studio's windows.
    const QString id = QString::fromLatin1(kApplicationID);
    call << QStringLiteral("Divezuz") << 0u << id << QStringLiteral("Divezuz") << text << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), id}} << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace divezuz::shell
