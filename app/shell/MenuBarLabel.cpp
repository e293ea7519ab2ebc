/*
 * Puts the studio's icon in the status area and works out where its popup opens. The constructor
 * runs setLive(false) before show(), so the icon already has a picture and a tooltip when it
 * appears, and each later setLive call rebuilds both. The two free functions hold the choices of
 * look and position without touching the icon.
 */
#include "app/shell/MenuBarLabel.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QSystemTrayIcon>

#include <algorithm>

namespace divezuz::shell {

MenuBarLabelLook menuBarLabelLook(bool live) {
    if (live) {
        return {QStringLiteral("record.circle.fill"), QStringLiteral("Divezuz: live")};
    }
    return {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Divezuz")};
}

QPoint menuBarPopupPosition(QRect icon, QPoint pointer, QSize popup, QRect room) {
    constexpr int gap = 4;
    const bool known = icon.isValid() && !icon.isEmpty();
    const int centre = known ? icon.center().x() : pointer.x();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: an icon on rows 0 to 23
    // puts the popup at 28, leaving rows 24 to 27 free.
    int y = known ? icon.bottom() + 1 + gap : pointer.y();
    if (known && y + popup.height() - 1 > room.bottom()) y = icon.top() - gap - popup.height();
    // A popup wider than the room would push the upper bound below the lower one, which std::clamp
    // does not allow; std::max then pins the popup to the left edge.
    const int x = std::clamp(centre - popup.width() / 2, room.left(),
                             std::max(room.left(), room.right() + 1 - popup.width()));
    y = std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - popup.height()));
    return {x, y};
}

MenuBarLabel::MenuBarLabel(std::function<void()> openPanel, QObject* parent) : QObject(parent) {
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [openPanel = std::move(openPanel)](auto) {
        if (openPanel) {
            openPanel();
        }
    });
    setLive(false);
    if (isAvailable()) {
        icon_->show();
    }
}

bool MenuBarLabel::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarLabel::setLive(bool live) {
    live_ = live;
    MenuBarLabelLook look = menuBarLabelLook(live);
    QColor tint = live ? kit::Theme::color(kit::ThemeColor::live) : kit::Theme::color(kit::ThemeColor::text);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        icon.addPixmap(kit::Icons::pixmap(look.symbol, tint, size));
    }
    icon_->setIcon(icon);
    icon_->setToolTip(look.accessibleText);
}

} // namespace divezuz::shell
