#pragma once
/// The large picture of the main window: the program of the edited canvas aspect-fit on the stage,
/// the canvas editor over it, a hint while the scene is empty and a live-coloured border while on
/// air; in studio mode the preview and program panes side by side over the transition bar.

#include "app/window/ViewSlots.h"

#include "VavirAzozuzOda/model/CanvasID.h"

#include <QPointer>
#include <QWidget>

namespace divezuz::window {

class EmptySceneHint;
class PreviewView;

class StageView : public QWidget {
    Q_OBJECT
public:
    /// `bottomInset`: points the layout keeps free at the bottom for its own overlays.
    StageView(const SlotContext& context, const ViewSlots& viewSlots, double bottomInset = 0,
              QWidget* parent = nullptr);

    void refresh();

    bool isStudio() const { return studio_; }
    CanvasID canvas() const { return canvas_; }
    /// The canvas preview of single-canvas mode; null in studio mode.
    PreviewView* preview() const { return preview_; }
    /// The fitted, clipped canvas area of single-canvas mode; null in studio mode.
    QWidget* canvasFrame() const { return frame_; }
    EmptySceneHint* hint() const { return hint_; }
    QWidget* studioPane(StudioRole role) const {
        return role == StudioRole::preview ? previewPane_ : programPane_;
    }
    QWidget* transitionBar() const { return bar_; }
    /// The border is drawn in the live colour.
    bool showsLiveBorder() const { return live_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();

    SlotContext context_;
    const ViewSlots& slots_;
    double bottomInset_;
    bool studio_ = false;
    bool live_ = false;
    bool built_ = false;
    CanvasID canvas_ = CanvasID::landscape;

    QWidget* frame_ = nullptr;
    PreviewView* preview_ = nullptr;
    QWidget* editor_ = nullptr;
    EmptySceneHint* hint_ = nullptr;
    QWidget* border_ = nullptr;
    QWidget* previewPane_ = nullptr;
    QWidget* programPane_ = nullptr;
    QWidget* bar_ = nullptr;
};

} // namespace divezuz::window
