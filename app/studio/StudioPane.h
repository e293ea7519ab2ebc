#pragma once
/// One of the two panes of studio mode: a header over the canvas picture with a thin border. The
/// preview pane shows the preview render of its canvas with the canvas editor on top; the program
/// pane shows what the canvas sends out, its border turning live-coloured while on air.

#include "app/studio/StudioRules.h"

#include <QSize>
#include <QWidget>

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::preview {
class PreviewHub;
}
namespace divezuz::window {
class PreviewView;
}

namespace divezuz::studio {

class CanvasHeader;

class StudioPane : public QWidget {
    Q_OBJECT
public:
    StudioPane(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, PaneRole role,
               CanvasID canvas, bool forcePreview, QWidget* parent = nullptr);

    PaneRole role() const { return role_; }
    CanvasHeader* header() const { return header_; }
    window::PreviewView* preview() const { return preview_; }
    /// The canvas editor over the preview; null on the program pane.
    QWidget* editor() const { return editor_; }
    /// The picture with its border, below the header.
    QWidget* picture() const { return picture_; }
    BorderStyle border() const { return border_; }

    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    qt::QtAppModel& model_;
    PaneRole role_;
    CanvasID canvas_;
    CanvasHeader* header_;
    QWidget* picture_;
    window::PreviewView* preview_;
    QWidget* editor_ = nullptr;
    QWidget* outline_;
    BorderStyle border_;
};

/// The model's state as the panes read it.
AirState airState(const qt::QtAppModel& model);

} // namespace divezuz::studio
