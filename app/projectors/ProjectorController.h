#pragma once
/// Opens, tracks and closes the studio's projector windows. A display shows at most one full-screen
/// projector; windowed ones open side by side where they cover no other projector, as long as the
/// screen has room.

#include "app/projectors/ProjectorKind.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <memory>
#include <vector>

class QScreen;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::preview {
class PreviewHub;
}

namespace divezuz::projectors {

class ProjectorWindow;

/// Pixels of a windowed projector: 640 wide when landscape or square, else 300, the height from the
/// aspect (640 × 360, 300 × 533).
QSize windowedProjectorSize(double aspect);
/// Where the frame of a further windowed projector of `frame` size goes: the first cell, row by row, of
/// a grid of such frames centred in `available` that none of the `open` projectors' frames covers (a
/// screen with room for one centres it); where every cell is covered, 24 points right of and below the
/// centre for each open one, kept inside `available`.
QPoint windowedProjectorOrigin(const QRect& available, QSize frame, const std::vector<QRect>& open);

class ProjectorController : public QObject {
    Q_OBJECT
public:
    /// The studio's one controller, made on first use and owned by the application.
    static ProjectorController& shared();

    /// Opens a projector of `kind`: full screen on `screen` (closing the one already there), or a
    /// window when there is none. The window comes to the front with the keyboard focus.
    ProjectorWindow* openProjector(const ProjectorKind& kind, qt::QtAppModel& model,
                                   std::shared_ptr<preview::PreviewHub> hub, QScreen* screen = nullptr);
    /// Closes every open projector, oldest first.
    void closeAll();
    /// Deletes every projector window at once, open or closing: the studio's end, before the model and
    /// the previews go.
    void destroyAll();

    /// The open projector windows in the order they were opened.
    const std::vector<ProjectorWindow*>& windows() const { return windows_; }

signals:
    void windowsChanged();

private:
    ProjectorController() = default;
    void closed(ProjectorWindow* window);

    std::vector<ProjectorWindow*> windows_;
    /// Every window made and not yet deleted, closed ones among them.
    std::vector<QPointer<ProjectorWindow>> made_;
};

} // namespace divezuz::projectors
