/*
 * Follows the desktop's colour scheme and animation preference through the settings portal on the
 * session bus. Construction reads both with blocking calls and then subscribes to the portal's
 * change signal, whose handler updates the same members and emits changed. Without a session bus
 * it neither reads nor subscribes, and the members keep their initial values.
 */
#include "app/kit/DesktopPortal.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace divezuz::kit {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");

// The portal's Read wraps its answer in one more variant than ReadOne does; accept either.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

DesktopPortal::DesktopPortal(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    prefersDark_ = darkFromColorScheme(read(appearanceNamespace, QStringLiteral("color-scheme")));
    // An invalid answer would convert to false, so the default is replaced only when the desktop
    // really gave a value.
    if (QVariant animations = read(gnomeInterface, QStringLiteral("enable-animations"));
        animations.isValid()) {
        animations_ = animations.toBool();
    }
    // The slot's parameters must match the signal's two strings and one variant for it to be
    // delivered.
    bus.connect(service, path, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

std::optional<bool> DesktopPortal::darkFromColorScheme(const QVariant& value) {
    QVariant scheme = unwrap(value);
    if (!scheme.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    uint number = scheme.toUInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    if (number == 1) {
        return true;
    }
    if (number == 2) {
        return false;
    }
    // Other numbers, such as 0, mean no preference.
    return std::nullopt;
}

QVariant DesktopPortal::read(const QString& ns, const QString& key) const {
    QDBusInterface settings(service, path, settingsInterface, QDBusConnection::sessionBus());
    if (!settings.isValid()) {
        return {};
    }
    // Limits how long a slow portal can block the caller to half a second per call.
    settings.setTimeout(500);
    QDBusMessage reply = settings.call(QStringLiteral("Read"), ns, key);
    // Errors and timeouts arrive as another message type; the invalid variant returned then reads
    // as no answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return unwrap(reply.arguments().first());
}

// The portal sends this signal for other settings too, so anything but the two followed keys is
// ignored.
void DesktopPortal::settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns == appearanceNamespace && key == QLatin1String("color-scheme")) {
        prefersDark_ = darkFromColorScheme(value.variant());
        emit changed();
    } else if (ns == gnomeInterface && key == QLatin1String("enable-animations")) {
        animations_ = unwrap(value.variant()).toBool();
        emit changed();
    }
}

} // namespace divezuz::kit
