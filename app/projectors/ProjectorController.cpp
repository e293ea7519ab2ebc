/*
 * Creates and places projector windows and keeps two lists of them: windows_ holds those counted
 * as open, and made_ follows each window through a QPointer that turns null on deletion. A window
 * leaves windows_ when its closing signal reaches closed, while its deletion is a separate step;
 * destroyAll therefore works from made_, which also covers windows that are closed but still
 * exist. windowsChanged is emitted after the open list has been updated.
 */
#include "app/projectors/ProjectorController.h"

#include "app/model/AppModel.h"
#include "app/projectors/ProjectorWindow.h"
#include "app/projectors/X11WindowHints.h"
#include "app/qt/QtAppModel.h"
#include "app/window/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace divezuz::projectors {

QSize windowedProjectorSize(double aspect) {
    const int width = aspect >= 1 ? 640 : 300;
    return {width, static_cast<int>(std::lround(width / aspect))};
}

QPoint windowedProjectorOrigin(const QRect& available, QSize frame, const std::vector<QRect>& open) {
    if (auto cell = window::freeCell(available, frame, open)) return *cell;
    QRect cascaded(QPoint(), frame);
    cascaded.moveCenter(available.center());
    // With three open projectors the step is 72 both right and down from the centre; fitInside
    // then keeps a long cascade on the screen.
    const int step = 24 * static_cast<int>(open.size());
    return window::fitInside(cascaded.translated(step, step), available).topLeft();
}

ProjectorController& ProjectorController::shared() {
    static ProjectorController* controller = [] {
        auto* made = new ProjectorController;
        // Owned by the application, so it never outlives the windows' display connection.
        if (qGuiApp) made->setParent(qGuiApp);
        return made;
    }();
    return *controller;
}

ProjectorWindow* ProjectorController::openProjector(const ProjectorKind& kind, qt::QtAppModel& model,
                                                    std::shared_ptr<preview::PreviewHub> hub,
                                                    QScreen* screen) {
    if (screen) {
        // A display shows one full-screen projector at a time.
        const std::vector<ProjectorWindow*> open = windows_;
        // The loop runs over a copy because close leads to closed, which erases from windows_.
        for (ProjectorWindow* window : open)
            if (window->isFullscreenProjector() && window->screen() == screen) window->close();
    }
    auto* window = new ProjectorWindow(model, std::move(hub), kind, screen != nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromStdString(kind.title(model.model().collection())));
    made_.emplace_back(window);
    connect(window, &ProjectorWindow::closing, this, &ProjectorController::closed);
    if (screen) {
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->setScreen(screen);
        window->setGeometry(screen->geometry());
        // The window manager reads these when the window is mapped; Qt adds full screen and above.
        window->winId();
        // The winId call above creates the native window; before that, windowHandle may be null.
        X11WindowHints::addStates(
            window->windowHandle(),
            {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
        window->showFullScreen();
    } else {
        const QSize size = windowedProjectorSize(kind.aspect());
        QScreen* primary = QGuiApplication::primaryScreen();
        const QRect available = primary ? primary->availableGeometry() : QRect(QPoint(), size);
        // The margins are taken off the available size before scaling and added back for
        // placement, so the frame fits as well as the picture. With no margins and 500 × 400
        // available, 640 × 360 is bounded to 500 × 360 and scaled to 500 × 281.
        const QMargins margins = window::expectedFrameMargins(*window);
        // A screen smaller than the projector gets one it can show whole, in the same aspect.
        const QSize shown =
            size.scaled(size.boundedTo(available.size().shrunkBy(margins)), Qt::KeepAspectRatio);
        window->resize(shown);
        // Takes the unscaled size, since rounding makes the shown one inexact: 500 × 281 is not
        // quite 16:9.
        window->setFixedAspect(size);
        // The new window is not in windows_ yet, so this gathers only the others.
        std::vector<QRect> open;
        for (ProjectorWindow* other : windows_)
            if (!other->isFullscreenProjector() && other->isVisible()) open.push_back(other->frameGeometry());
        window->move(windowedProjectorOrigin(available, shown.grownBy(margins), open));
        window->show();
    }
    window->raise();
    window->activateWindow();
    windows_.push_back(window);
    emit windowsChanged();
    return window;
}

void ProjectorController::closeAll() {
    // Each close takes its window out of the list.
    const std::vector<ProjectorWindow*> open = windows_;
    for (ProjectorWindow* window : open)
        window->close();
}

void ProjectorController::destroyAll() {
    std::vector<QPointer<ProjectorWindow>> made;
    // Swapping first means that a closed call set off by a deletion cannot alter the vector being
    // walked. Windows already gone read as null, and deleting null does nothing.
    made.swap(made_);
    for (const QPointer<ProjectorWindow>& window : made)
        delete window.data();
    windows_.clear();
    emit windowsChanged();
}

void ProjectorController::closed(ProjectorWindow* window) {
    auto it = std::find(windows_.begin(), windows_.end(), window);
    // A repeated closing signal for the same window stops here, without a second windowsChanged.
    if (it == windows_.end()) return;
    windows_.erase(it);
    // The window sending the signal still exists, so its own entry stays for now; this drops
    // entries of windows deleted earlier.
    std::erase_if(made_, [](const QPointer<ProjectorWindow>& w) { return w.isNull(); });
    emit windowsChanged();
}

} // namespace divezuz::projectors
