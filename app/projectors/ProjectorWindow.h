#pragma once
/// One projector: a window that shows one feed of the studio at full size, windowed with a fixed
/// aspect or borderless over a whole display. Escape closes it; its context menu closes it, switches
/// it between windowed and full screen, and keeps a window on top.

#include "app/projectors/ProjectorKind.h"

#include <QPoint>
#include <QWidget>

#include <memory>

class QMenu;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::preview {
class PreviewHub;
}
namespace divezuz::window {
class PreviewView;
}

namespace divezuz::projectors {

class MultiviewOverlay;

class ProjectorWindow : public QWidget {
    Q_OBJECT
public:
    /// The content only; the controller gives the window its shape and place.
    ProjectorWindow(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, ProjectorKind kind,
                    bool fullscreen);
    ~ProjectorWindow() override;

    const ProjectorKind& kind() const { return kind_; }
    bool isFullscreenProjector() const { return fullscreen_; }
    window::PreviewView* previewView() const { return view_; }
    /// Multiview projectors only.
    MultiviewOverlay* overlay() const { return overlay_; }

    /// The aspect a windowed projector keeps, in pixels (640 : 360, 300 : 533).
    void setFixedAspect(QSize aspect);
    bool keepsOnTop() const;
    void setKeepOnTop(bool onTop);
    /// Full screen: the pointer stays hidden until it moves.
    bool cursorHidden() const { return cursorHidden_; }

    /// The context menu for the window as it is now, owned by `parent`.
    QMenu* makeContextMenu(QWidget* parent);

signals:
    /// The window is closing; it is deleted soon after.
    void closing(ProjectorWindow* window);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeAspect();
    void revealCursor();

    qt::QtAppModel& model_;
    std::shared_ptr<preview::PreviewHub> hub_;
    ProjectorKind kind_;
    bool fullscreen_;
    window::PreviewView* view_ = nullptr;
    MultiviewOverlay* overlay_ = nullptr;
    QSize aspect_;
    bool cursorHidden_ = false;
    QPoint hiddenAt_;
    bool closed_ = false;
};

} // namespace divezuz::projectors
