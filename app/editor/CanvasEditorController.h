#pragma once
/// The canvas editor without the toolkit: over the preview of one canvas it selects, hovers, moves,
/// resizes, crops and rotates the layers of the edited scene, nudges and removes them from the
/// keyboard, keeps each mouse gesture one undo step, and computes the overlay it draws. The widget
/// feeds it view points and modifiers and paints what it computes.

#include "app/editor/CanvasEditorToken.h"
#include "app/editor/CanvasMenuEntry.h"
#include "app/editor/EditorHooks.h"
#include "app/editor/EditorInput.h"
#include "app/editor/EditorItem.h"
#include "app/editor/EditorOverlay.h"

#include "VavirAzozuzOda/geometry/SnapGuide.h"
#include "VavirAzozuzOda/geometry/TransformHandle.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::editor {

class CanvasEditorController {
public:
    static constexpr double handleSize = 7;
    static constexpr double hitRadius = 7;
    static constexpr double knobDistance = 22;
    static constexpr double snapDistance = 6;

    /// A press on a layer's body, until the pointer has moved far enough to be a move.
    struct Pending {
        Point start;
        Uuid hit;
    };
    struct Mover {
        Uuid id;
        ItemLayout layout;
        ItemGeometry geometry;
        AffineTransform parent;
    };
    struct Move {
        Point start;
        std::vector<Mover> items;
        Rect unionBox;
    };
    struct Resize {
        Uuid id;
        TransformHandle handle;
        ItemGeometry geometry;
        ItemLayout layout;
        Point grab;
    };
    struct Crop : Resize {};
    struct Rotate {
        Uuid id;
        ItemGeometry geometry;
        Point start;
        double startRotation = 0;
    };
    using Drag = std::variant<std::monostate, Pending, Move, Resize, Crop, Rotate>;

    /// The model is held weakly: once it is gone every entry point does nothing.
    CanvasEditorController(std::weak_ptr<AppModel> model, CanvasID canvas, EditorHooks hooks = {});
    /// Closes a gesture still open, as a mouse up would.
    ~CanvasEditorController();
    CanvasEditorController(const CanvasEditorController&) = delete;
    CanvasEditorController& operator=(const CanvasEditorController&) = delete;

    CanvasID canvas() const { return canvas_; }
    /// "Landscape 16:9 canvas editor".
    std::string accessibleName() const;
    /// Called after every redraw of the overlay, so the toolkit can repaint.
    void setOnRefresh(std::function<void()> onRefresh) { onRefresh_ = std::move(onRefresh); }

    // Geometry of the view over the canvas.
    void setViewSize(Size size);
    Size viewSize() const { return view_; }
    /// The output size of this canvas; 1920 × 1080 once the model is gone.
    Size canvasSize() const;
    /// View points per canvas pixel, from the widths alone.
    double scale() const;
    Point canvasPoint(Point view) const;
    Point viewPoint(Point canvas) const;

    // The layers as the editor sees them.
    std::optional<EditorItem> editorItem(const Uuid& id) const;
    AffineTransform parentTransform(const Uuid& id) const;
    std::vector<SceneItem> editedSceneItems() const;
    std::optional<Uuid> hitItem(Point canvas) const;
    std::optional<TransformHandle> hitHandle(Point canvas, const EditorItem& item) const;
    /// The stem's base and the knob's centre, view points.
    Segment knobPoints(const EditorItem& item) const;
    EditorCursor cursorAt(Point view) const;

    // Events, in view points.
    void press(Point view, EditorModifiers modifiers, int clickCount = 1);
    void drag(Point view, EditorModifiers modifiers);
    void release(EditorModifiers modifiers);
    void hover(Point view);
    void leave();
    /// False when the key is not the editor's (nothing selected, or another key).
    bool key(EditorKey key, EditorModifiers modifiers);
    /// A right click: switches the edited canvas and selects as the click asks, then builds the menu.
    std::vector<CanvasMenuEntry> contextMenu(Point view);
    /// The gesture ends as at mouse up: hidden, destroyed, focus or grab lost.
    void endGesture();
    /// The view moved or changed size under a held button (a panel appearing beside it): a press or
    /// move counts from where the press now lies in the view, so the document changes only when
    /// the pointer does.
    void rebasePress(Point view);

    // State.
    const Drag& currentDrag() const { return drag_; }
    bool gestureOpen() const { return gestureOpen_; }
    const std::optional<Uuid>& hoverID() const { return hoverID_; }
    const std::vector<SnapGuide>& guides() const { return guides_; }
    const std::optional<EditorReadout>& readout() const { return readout_; }
    const EditorOverlay& overlay() const { return overlay_; }

    /// Redraws when what the picture depends on differs from the last look; true when it did. A
    /// switch of studio mode or of the edited canvas also ends a gesture in progress.
    bool modelChanged();
    /// Rebuilds the overlay from the model now.
    void refresh();
    /// The overlay as `refresh` would build it, without keeping it.
    EditorOverlay buildOverlay() const;

private:
    std::shared_ptr<AppModel> lockModel() const { return model_.lock(); }
    std::optional<CanvasEditorToken> currentToken() const;
    void openGesture(std::string label);
    void closeGesture();
    void commit(const Uuid& id, const ItemLayout& layout);
    std::vector<Rect> otherBoxes(const std::vector<Uuid>& moved) const;
    std::optional<Size> nativeOf(const Uuid& sourceID) const;
    void showReadout(std::string text, Point at);

    void startMove(const Pending& pending, Point p, EditorModifiers modifiers);
    void stepMove(const Move& move, Point p, EditorModifiers modifiers);
    void stepResize(const Resize& resize, Point p, EditorModifiers modifiers);
    void stepCrop(const Crop& crop, Point p);
    void stepRotate(const Rotate& rotate, Point p, EditorModifiers modifiers);

    std::weak_ptr<AppModel> model_;
    CanvasID canvas_;
    EditorHooks hooks_;
    std::function<void()> onRefresh_;
    Size view_;
    std::optional<Uuid> hoverID_;
    std::vector<SnapGuide> guides_;
    std::optional<EditorReadout> readout_;
    Drag drag_;
    bool gestureOpen_ = false;
    std::optional<CanvasEditorToken> token_;
    EditorOverlay overlay_;
};

} // namespace divezuz::editor
