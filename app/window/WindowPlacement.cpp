#include "app/window/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace divezuz::window {

namespace {

/// Watches a window until the window manager has framed it, then puts the real frame inside the
/// available area once and lets the window be: a window the user drags off later stays where it is put.
class FrameCheck : public QObject {
public:
    explicit FrameCheck(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            check();
        return QObject::eventFilter(watched, event);
    }

private:
    void check() {
        QWindow* handle = window_.windowHandle();
        // Without a window manager there is no frame to wait for, and the first placement was exact.
        if (!handle || handle->frameMargins().isNull() || !window_.isVisible()) return;
        window_.removeEventFilter(this);
        deleteLater();
        if (window_.isMaximized() || window_.isFullScreen()) return;
        const QRect frame = window_.frameGeometry();
        const QRect fitted = fitInside(frame, availableArea(window_));
        if (fitted == frame) return;
        window_.setGeometry(fitted.marginsRemoved(handle->frameMargins()));
    }

    QWidget& window_;
};

} // namespace

QRect fitInside(QRect frame, const QRect& available) {
    frame.setWidth(std::min(frame.width(), available.width()));
    frame.setHeight(std::min(frame.height(), available.height()));
    if (frame.right() > available.right()) frame.moveRight(available.right());
    if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
    if (frame.left() < available.left()) frame.moveLeft(available.left());
    if (frame.top() < available.top()) frame.moveTop(available.top());
    return frame;
}

std::optional<QPoint> freeCell(const QRect& available, QSize frame, const std::vector<QRect>& taken) {
    if (frame.isEmpty()) return std::nullopt;
    auto free = [&](const QRect& cell) {
        return available.contains(cell) &&
               std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(cell); });
    };
    const int columns = available.width() / frame.width();
    const int rows = available.height() / frame.height();
    const QPoint origin = available.topLeft() + QPoint((available.width() - columns * frame.width()) / 2,
                                                       (available.height() - rows * frame.height()) / 2);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRect cell(origin + QPoint(column * frame.width(), row * frame.height()), frame);
            if (free(cell)) return cell.topLeft();
        }
    }
    // Windows of other sizes, or moved by the user, leave room the grid does not line up with: beside
    // or under one of them, topmost first.
    std::vector<QPoint> beside;
    for (const QRect& t : taken) {
        beside.insert(beside.end(),
                      {QPoint(t.right() + 1, t.top()), QPoint(t.left() - frame.width(), t.top()),
                       QPoint(t.left(), t.bottom() + 1), QPoint(t.left(), t.top() - frame.height())});
    }
    std::sort(beside.begin(), beside.end(),
              [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
    for (QPoint at : beside)
        if (free(QRect(at, frame))) return at;
    return std::nullopt;
}

QMargins expectedFrameMargins(const QWidget& window) {
    auto framed = [](const QWidget& w) -> QMargins {
        const QWindow* handle = w.windowHandle();
        return handle && w.isVisible() ? handle->frameMargins() : QMargins();
    };
    if (QMargins own = framed(window); !own.isNull()) return own;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || other->windowType() == Qt::Popup || other->windowType() == Qt::ToolTip)
            continue;
        if (QMargins margins = framed(*other); !margins.isNull()) return margins;
    }
    return {};
}

QRect availableArea(const QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void placeInside(QWidget& window) {
    const QRect available = availableArea(window);
    if (available.isEmpty()) return;
    const QMargins margins = expectedFrameMargins(window);
    const QSize room = available.size().shrunkBy(margins);
    // A window that must be larger than the screen can show would open with its controls out of reach.
    if (const QSize minimum = window.minimumSize().boundedTo(room); minimum != window.minimumSize())
        window.setMinimumSize(minimum);
    const QSize frameSize = window.size().boundedTo(room).grownBy(margins);
    QRect frame(QPoint(), frameSize);
    if (window.testAttribute(Qt::WA_Moved))
        frame.moveTopLeft(window.pos());
    else
        frame.moveCenter(available.center());
    frame = fitInside(frame, available);
    window.resize(frame.size().shrunkBy(margins));
    window.move(frame.topLeft());
    new FrameCheck(window);
}

} // namespace divezuz::window
