#include "app/live/Popover.h"

#include "app/kit/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;

Popover::Popover(QWidget* anchor, Side preferred)
    : QFrame(anchor->window(), Qt::Popup), anchor_(anchor), preferred_(preferred) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(1, 1, 1, 1);
    box->setSizeConstraint(QLayout::SetFixedSize);
}

void Popover::setContent(QWidget* content) {
    delete content_;
    content_ = content;
    content_->setParent(this);
    layout()->addWidget(content_);
}

void Popover::present() {
    // The control may have just been laid out (a panel opened for it): settle its geometry first.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    adjustSize();
    QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QRect screen =
        (anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    constexpr int gap = 6;
    int x = std::clamp(anchor.center().x() - width() / 2, screen.left(),
                       std::max(screen.left(), screen.right() - width()));
    int above = anchor.top() - gap - height();
    int below = anchor.bottom() + gap;
    bool roomAbove = above >= screen.top();
    bool roomBelow = below + height() <= screen.bottom();
    bool useAbove = preferred_ == Side::above ? (roomAbove || !roomBelow) : (!roomBelow && roomAbove);
    move(x, useAbove ? std::max(screen.top(), above) : below);
    show();
    raise();
    activateWindow();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::panel));
    painter.setPen(Theme::color(ThemeColor::hairline));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace divezuz::live
