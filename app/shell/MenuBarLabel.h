#pragma once
/// The studio's icon in the desktop's status area: the live symbol while on air, the studio's own
/// symbol otherwise; activating it opens the menu bar panel.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QSystemTrayIcon;

namespace divezuz::shell {

struct MenuBarLabelLook {
    QString symbol;
    QString accessibleText;
};

/// "record.circle.fill" and "Divezuz: live" while live, else "dot.radiowaves.left.and.right" and "Divezuz".
MenuBarLabelLook menuBarLabelLook(bool live);

/// Where the panel's popup goes: centred under the status icon (above it when the tray is at the
/// bottom), under the pointer when the tray does not say where its icon is; kept inside `room`.
QPoint menuBarPopupPosition(QRect icon, QPoint pointer, QSize popup, QRect room);

class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    /// `openPanel` runs when the icon is activated.
    MenuBarLabel(std::function<void()> openPanel, QObject* parent = nullptr);

    /// Whether the desktop shows status icons; without one the studio keeps a window instead.
    bool isAvailable() const;
    void setLive(bool live);
    bool isLive() const { return live_; }
    QSystemTrayIcon* icon() const { return icon_; }

private:
    QSystemTrayIcon* icon_ = nullptr;
    bool live_ = false;
};

} // namespace divezuz::shell
