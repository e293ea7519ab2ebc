/*
 * Gives a projector its content and its behaviour towards keys, mouse and the window manager. The
 * preview view and, for a multiview, the overlay have no layout, so each resize stretches both
 * over the window. Showing and resizing both end in writeAspect, which repeats the stored aspect
 * to the window manager. The menu does not convert this window between windowed and full screen:
 * it closes it and asks the shared controller for a new one with the same kind and hub.
 */
#include "app/projectors/ProjectorWindow.h"

#include "app/model/AppModel.h"
#include "app/projectors/MultiviewOverlay.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorMenuItems.h"
#include "app/projectors/X11WindowHints.h"
#include "app/qt/QtAppModel.h"
#include "app/window/PreviewView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace divezuz::projectors {

ProjectorWindow::ProjectorWindow(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub,
                                 ProjectorKind kind, bool fullscreen)
    : QWidget(nullptr, Qt::Window), model_(model), hub_(std::move(hub)), kind_(kind),
      fullscreen_(fullscreen) {
    setObjectName(QStringLiteral("projector"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // A projector keeps its rate while the studio is in the background.
    view_ = new window::PreviewView(hub_, kind_.feed(), true, false, this);
    // Made after the view because later siblings stack above earlier ones; the overlay has to lie
    // over the picture. It stays null for other kinds, so its users check it.
    if (kind_.kind == ProjectorKind::Case::multiview)
        overlay_ = new MultiviewOverlay(model_, kind_.canvas, this);
    setAccessibleName(QString::fromStdString(kind_.title(model_.model().collection())));
}

ProjectorWindow::~ProjectorWindow() = default;

// May be called before the window is first shown: the value is stored, and showEvent writes it
// once there is a native window.
void ProjectorWindow::setFixedAspect(QSize aspect) {
    aspect_ = aspect;
    writeAspect();
}

void ProjectorWindow::writeAspect() {
    // A default QSize counts as empty, so a projector that was given no aspect writes no hint.
    if (aspect_.isEmpty() || !windowHandle()) return;
    X11WindowHints::setAspect(windowHandle(), aspect_.width(), aspect_.height());
    // Qt writes its own hints when it carries out a resize; ours go on top of them afterwards.
    QTimer::singleShot(0, this, [this] {
        // Both the handle and the aspect are read again when the event loop gets here, as either
        // may have changed. Deleting the projector cancels the call, since it is the timer's
        // context object.
        if (windowHandle()) X11WindowHints::setAspect(windowHandle(), aspect_.width(), aspect_.height());
    });
}

bool ProjectorWindow::keepsOnTop() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void ProjectorWindow::setKeepOnTop(bool onTop) {
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing the flags through the window handle keeps the window mapped where it is.
    overrideWindowFlags(flags);
    // The override above only records the flags in the widget, where keepsOnTop reads them; the
    // native window learns of them here.
    if (windowHandle()) windowHandle()->setFlags(flags);
}

// The items depend on the state at this moment: a fullscreen projector offers a way back to a
// window, a windowed one offers each display and the on-top switch.
QMenu* ProjectorWindow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QPointer<ProjectorWindow> self(this);
    menu->addAction(QStringLiteral("Close Projector"), this, [self] {
        if (self) self->close();
    });
    // The actions take their own copies because they go on after closing this window, when its
    // members may no longer be read. The model is held by reference and must outlive the menu.
    qt::QtAppModel& model = model_;
    const auto hub = hub_;
    const ProjectorKind kind = kind_;
    if (fullscreen_) {
        menu->addAction(QStringLiteral("Open as Window"), this, [self, &model, hub, kind] {
            // close() runs closeEvent before it returns, so the closing signal is out before the
            // controller is asked for the replacement.
            if (self) self->close();
            ProjectorController::shared().openProjector(kind, model, hub);
        });
        return menu;
    }
    int number = 1;
    for (QScreen* screen : QGuiApplication::screens()) {
        menu->addAction(fullscreenItemTitle(number++, screen), this,
                        [self, &model, hub, kind, screen = QPointer(screen)] {
                            if (self) self->close();
                            // The pointer turns null if the display is removed while the menu is
                            // open, and then no projector opens.
                            if (screen) ProjectorController::shared().openProjector(kind, model, hub, screen);
                        });
    }
    // The caption is fixed when the menu is built, while the action flips whatever state it finds
    // when clicked.
    menu->addAction(keepsOnTop() ? QStringLiteral("Don't Keep on Top") : QStringLiteral("Keep on Top"), this,
                    [self] {
                        if (self) self->setKeepOnTop(!self->keepsOnTop());
                    });
    return menu;
}

void ProjectorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProjectorWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // popup() returns at once, so the menu has to outlive this call; without the attribute each
    // right click would leave another menu under the window.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ProjectorWindow::closeEvent(QCloseEvent* event) {
    // A window can receive more than one close event; the flag lets listeners hear of the closing
    // once.
    if (!closed_) {
        closed_ = true;
        emit closing(this);
    }
    QWidget::closeEvent(event);
}

void ProjectorWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
    if (overlay_) overlay_->setGeometry(rect());
    writeAspect();
}

void ProjectorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    writeAspect();
    // The position is noted before the cursor is blanked so that eventFilter can tell a real move
    // from a reported one. The filter sits on the native window, which gets moves before the
    // widgets do, so they need no mouse tracking.
    if (fullscreen_ && !cursorHidden_ && windowHandle()) {
        cursorHidden_ = true;
        hiddenAt_ = QCursor::pos();
        setCursor(Qt::BlankCursor);
        windowHandle()->installEventFilter(this);
    }
}

// With the cursor hidden at (500, 300), a move reported at (500, 300) changes nothing and one at
// (501, 300) reveals it. The event is passed on either way.
bool ProjectorWindow::eventFilter(QObject* watched, QEvent* event) {
    // Entering or showing may bring a move to where the pointer already was; only a real move counts.
    if (cursorHidden_ && event->type() == QEvent::MouseMove &&
        static_cast<QMouseEvent*>(event)->globalPosition().toPoint() != hiddenAt_)
        revealCursor();
    return QWidget::eventFilter(watched, event);
}

void ProjectorWindow::revealCursor() {
    cursorHidden_ = false;
    unsetCursor();
    if (windowHandle()) windowHandle()->removeEventFilter(this);
}

} // namespace divezuz::projectors
