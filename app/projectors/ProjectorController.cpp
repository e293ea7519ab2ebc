#include "app/projectors/ProjectorController.h"

#include "app/model/AppModel.h"
#include "app/projectors/ProjectorWindow.h"
#include "app/projectors/X11WindowHints.h"
#include "app/qt/QtAppModel.h"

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

QPoint windowedProjectorOrigin(const QRect& available, QSize size, int openCount) {
    const QPoint centred(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 2);
    return centred + QPoint(24 * openCount, 24 * openCount);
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
        X11WindowHints::addStates(
            window->windowHandle(),
            {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
        window->showFullScreen();
    } else {
        const QSize size = windowedProjectorSize(kind.aspect());
        window->resize(size);
        window->setFixedAspect(size);
        QScreen* primary = QGuiApplication::primaryScreen();
        const QRect available = primary ? primary->availableGeometry() : QRect(QPoint(), size);
        window->move(windowedProjectorOrigin(available, size, static_cast<int>(windows_.size())));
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
    made.swap(made_);
    for (const QPointer<ProjectorWindow>& window : made)
        delete window.data();
    windows_.clear();
    emit windowsChanged();
}

void ProjectorController::closed(ProjectorWindow* window) {
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it == windows_.end()) return;
    windows_.erase(it);
    std::erase_if(made_, [](const QPointer<ProjectorWindow>& w) { return w.isNull(); });
    emit windowsChanged();
}

} // namespace divezuz::projectors
