#include "app/live/Popover.h"

#include "app/kit/Theme.h"

#include <QApplication>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;

Popover::Popover(QWidget* anchor, Side preferred)
    : QFrame(anchor->window(), Qt::Popup), anchor_(anchor), preferred_(preferred) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(1, 1, 1, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    box->addWidget(scroll_);
}

void Popover::setContent(QWidget* content) {
    if (content_) content_->removeEventFilter(this);
    content_ = content;
    scroll_->setWidget(content_); // deletes the one before
    content_->setAutoFillBackground(false);
    // The content growing or shrinking (a checklist line arriving) refits the panel.
    content_->installEventFilter(this);
}

void Popover::present() {
    // The control may have just been laid out (a panel opened for it): settle its geometry first.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fit();
    show();
    raise();
    activateWindow();
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest && isVisible()) {
        QMetaObject::invokeMethod(this, &Popover::fit, Qt::QueuedConnection);
    }
    return QFrame::eventFilter(watched, event);
}

void Popover::fit() {
    if (!content_) return;
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QRect screen =
        (anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    constexpr int gap = 6;
    const QMargins margins = layout()->contentsMargins();
    // As a layout would size it: its hint, within its own minimum and maximum (a fixed width among them).
    const QSize natural = content_->sizeHint()
                              .expandedTo(content_->minimumSizeHint())
                              .expandedTo(content_->minimumSize())
                              .boundedTo(content_->maximumSize())
                              .grownBy(margins);

    // The preferred side when the whole panel fits there, else the other one when it does, else the
    // side with more room, where the content scrolls.
    const int roomAbove = anchor.top() - gap - screen.top();
    const int roomBelow = screen.bottom() - (anchor.bottom() + gap);
    const bool fitsAbove = natural.height() <= roomAbove;
    const bool fitsBelow = natural.height() <= roomBelow;
    bool useAbove = preferred_ == Side::above;
    if (!(useAbove ? fitsAbove : fitsBelow)) {
        if (useAbove ? fitsBelow : fitsAbove) {
            useAbove = !useAbove;
        } else {
            useAbove = roomAbove > roomBelow;
        }
    }
    const int room = std::max(0, useAbove ? roomAbove : roomBelow);
    // Fitting on neither side but on the screen, the panel covers part of the control rather than hide
    // its last items behind a scroll bar; only a panel taller than the screen scrolls.
    const bool overlap = !fitsAbove && !fitsBelow && natural.height() <= screen.height();
    int height = overlap ? natural.height() : std::min(natural.height(), room);
    int width = natural.width();
    if (height < natural.height()) width += scroll_->verticalScrollBar()->sizeHint().width();
    width = std::min(width, screen.width());
    resize(width, height);

    // Centred on the control, moved inward to stay over its window where it fits, and on the screen.
    int x = anchor.center().x() - width / 2;
    const QRect window = anchor_->window()->frameGeometry();
    if (width <= window.width()) x = std::clamp(x, window.left(), window.left() + window.width() - width);
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.left() + screen.width() - width));
    int y = useAbove ? anchor.top() - gap - height : anchor.bottom() + gap;
    if (overlap) y = std::clamp(y, screen.top(), screen.top() + screen.height() - height);
    move(x, y);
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
