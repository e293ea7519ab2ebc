#include "app/window/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace divezuz::window {

namespace {

/// Watches a window until the window manager has framed it and the frame is seen inside the available
/// area, putting it there (a few times at most, should the window manager move it back); then lets the
/// window be: a window the user drags off later stays where it is put.
class FrameCheck : public QObject {
public:
    explicit FrameCheck(QWidget& window) : QObject(&window), window_(window) {
        // The frame is there by the time the window is first exposed, which need not move or resize it.
        window.winId();
        if (QWindow* handle = window.windowHandle()) handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Only what the window system reports counts: the move that our own correction echoes at once
        // says nothing yet about where the window manager puts the window.
        if (event->spontaneous() && watched == window_.windowHandle() &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose))
            check();
        return QObject::eventFilter(watched, event);
    }

private:
    void check() {
        QWindow* handle = window_.windowHandle();
        if (!handle || !handle->isExposed() || !window_.isVisible()) return;
        // A frame still being built is no answer yet: the next report from the window manager tells.
        const std::optional<QMargins> framed = settledFrameMargins(handle);
        if (!framed) return;
        const QMargins margins = *framed;
        // The widget's own frameGeometry() keeps the margins it measured first, which may be those of the
        // frame being built; the window's are current.
        const QRect frame = window_.geometry().marginsAdded(margins);
        const QRect available = availableArea(window_);
        // Without a window manager there is no frame to wait for, and the first placement was exact.
        if (margins.isNull() || available.contains(frame) || window_.isMaximized() ||
            window_.isFullScreen() || ++corrections_ > 3) {
            handle->removeEventFilter(this);
            deleteLater();
            return;
        }
        const QSize room = available.size().shrunkBy(margins);
        if (const QSize minimum = window_.minimumSize().boundedTo(room); minimum != window_.minimumSize())
            window_.setMinimumSize(minimum);
        window_.setGeometry(fitInside(frame, available).marginsRemoved(margins));
    }

    QWidget& window_;
    int corrections_ = 0;
};

} // namespace

std::optional<QMargins> settledFrameMargins(const QWindow* handle) {
    if (!handle) return std::nullopt;
    const QMargins margins = handle->frameMargins();
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return std::nullopt;
    return margins;
}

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
        return w.isVisible() ? settledFrameMargins(w.windowHandle()).value_or(QMargins()) : QMargins();
    };
    if (QMargins own = framed(window); !own.isNull()) return own;
    bool shown = false;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        shown = shown || (other != &window && other->isVisible() && other->windowType() != Qt::Popup);
        if (other == &window || other->windowType() == Qt::Popup || other->windowType() == Qt::ToolTip)
            continue;
        if (QMargins margins = framed(*other); !margins.isNull()) return margins;
    }
    // The first window cannot tell whether a window manager will frame it: it leaves room for a
    // generous title bar and border, which the check once it is framed does not take back.
    return shown ? QMargins() : QMargins(8, 40, 8, 8);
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
