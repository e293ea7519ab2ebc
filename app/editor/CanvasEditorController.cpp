/*
 * Translates pointer and key input over one canvas view into layout edits on the model, and builds
 * the overlay of outlines, handles and guides drawn above it. press() stores a drag state, drag()
 * runs the matching step, and release() or endGesture() clears it. Steps compute from geometry
 * captured at the start of the gesture and write through commit(). Points travel from view to
 * canvas pixels by scale(), then into a group's own space by the inverse parent transform. The
 * model is held weakly, so methods must lock it and cope when it is gone.
 */
#include "app/editor/CanvasEditorController.h"

#include "app/editor/CanvasContextMenu.h"
#include "app/editor/EditorReadouts.h"
#include "app/model/AppModel.h"
#include "app/model/GroupRefit.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/geometry/GroupMath.h"
#include "VavirAzozuzOda/geometry/HitTest.h"
#include "VavirAzozuzOda/geometry/LayoutMath.h"
#include "VavirAzozuzOda/geometry/Snapping.h"
#include "VavirAzozuzOda/geometry/TransformMath.h"

#include <algorithm>
#include <cmath>

namespace divezuz::editor {

namespace {

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

/// A vector expressed in a space that `transform` maps to canvas pixels.
Point intoSpace(Point delta, const AffineTransform& transform) {
    // A distance must not be shifted by the group's position, so the translation is dropped. With
    // a group scale of 0.5 and tx of 100, a delta of 10 becomes 20; keeping tx would give (10 -
    // 100) / 0.5 = -180.
    AffineTransform linear = transform;
    linear.tx = linear.ty = 0;
    return delta.applying(linear.inverted());
}

// hitHandle() returns the first match in this order, so on a small layer with overlapping handles
// a corner wins over an edge.
constexpr std::array<TransformHandle, 8> handleOrder = {
    TransformHandle::topLeft,    TransformHandle::topRight, TransformHandle::bottomRight,
    TransformHandle::bottomLeft, TransformHandle::top,      TransformHandle::right,
    TransformHandle::bottom,     TransformHandle::left};

} // namespace

CanvasEditorController::CanvasEditorController(std::weak_ptr<AppModel> model, CanvasID canvas,
                                               EditorHooks hooks)
    : model_(std::move(model)), canvas_(canvas), hooks_(std::move(hooks)) {}

CanvasEditorController::~CanvasEditorController() {
    // Ends an open gesture in the model without going through endGesture(), which would also
    // refresh and call the listener during destruction.
    closeGesture();
}

std::string CanvasEditorController::accessibleName() const {
    return std::string(displayName(canvas_)) + " canvas editor";
}

// MARK: geometry

void CanvasEditorController::setViewSize(Size size) {
    view_ = size;
}

Size CanvasEditorController::canvasSize() const {
    auto m = lockModel();
    if (!m) return {1920, 1080};
    const auto& output = m->settings().encoding.canvas(canvas_);
    return {static_cast<double>(output.width), static_cast<double>(output.height)};
}

// View pixels per canvas pixel, taken from the width alone: a 960 wide view of a 1920 wide canvas
// gives 0.5. The lower limit keeps canvasPoint() from dividing by zero before the view has a size.
double CanvasEditorController::scale() const {
    double width = canvasSize().width;
    double s = width >= 1 ? view_.width / width : view_.width;
    return std::max(s, 0.0001);
}

Point CanvasEditorController::canvasPoint(Point view) const {
    double s = scale();
    return {view.x / s, view.y / s};
}

Point CanvasEditorController::viewPoint(Point canvas) const {
    double s = scale();
    return {canvas.x * s, canvas.y * s};
}

std::optional<Size> CanvasEditorController::nativeOf(const Uuid& sourceID) const {
    auto m = lockModel();
    if (!m) return std::nullopt;
    return m->engine().compositor().nativeSize(sourceID, canvas_);
}

// Collects what one layer needs for hit tests and drags. Its geometry is in the space of its
// parent, so canvas points must pass through the inverse of the parent transform before being
// compared with it. The native size may be empty even when the item is found.
std::optional<EditorItem> CanvasEditorController::editorItem(const Uuid& id) const {
    auto m = lockModel();
    if (!m) return std::nullopt;
    auto item = m->item(id);
    if (!item) return std::nullopt;
    EditorItem e;
    e.id = id;
    e.layout = item->layout(canvas_);
    e.native = nativeOf(item->sourceID);
    e.parent = parentTransform(id);
    e.locked = item->locked;
    e.geometry = LayoutMath::geometry(e.layout, canvasSize(), e.native);
    return e;
}

// Maps the space a layer lives in to canvas pixels by climbing from the innermost group outwards.
// A layer outside any group gets the identity, which also ends the recursion.
AffineTransform CanvasEditorController::parentTransform(const Uuid& id) const {
    auto m = lockModel();
    if (!m) return AffineTransform::identity();
    auto group = m->groupScene(id);
    if (!group) return AffineTransform::identity();
    AffineTransform inner = GroupMath::contentToCanvas(group->groupScene.bounds(canvas_),
                                                       group->groupItem.layout(canvas_), canvasSize());
    // A group that (through a broken document) holds itself must not recurse for ever.
    if (group->groupItem.id == id) return inner;
    return inner.concatenating(parentTransform(group->groupItem.id));
}

std::vector<SceneItem> CanvasEditorController::editedSceneItems() const {
    auto m = lockModel();
    if (!m) return {};
    const StudioScene* scene = m->editingScene();
    return scene ? scene->items : std::vector<SceneItem>{};
}

std::optional<Uuid> CanvasEditorController::hitItem(Point canvas) const {
    auto m = lockModel();
    if (!m) return std::nullopt;
    // A selected layer inside a group is tested first, in its own space, so that pressing it again
    // grabs that layer. The general search below is given only the items of the edited scene.
    if (const auto& primary = m->selectedItemID(); primary && m->groupScene(*primary)) {
        if (auto item = editorItem(*primary);
            item && item->geometry.contains(canvas.applying(item->parent.inverted()), 0))
            return primary;
    }
    return HitTest::topmost(canvas, editedSceneItems(), canvas_, canvasSize(),
                            [this](const Uuid& source) { return nativeOf(source); });
}

// Returns the base of the rotation stem and then the knob, both in view pixels. It prefers a knob
// above the layer, then below, and falls back to inside the top edge, so a layer that fills the
// canvas still has a knob in reach.
Segment CanvasEditorController::knobPoints(const EditorItem& item) const {
    const AffineTransform& parent = item.parent;
    double s = scale();
    // The knob should sit at a constant distance on screen, so both the view scale and the group's
    // vertical scale are divided out. At a scale of 0.5 in a group that doubles heights the two
    // cancel, and the offset equals knobDistance.
    double off = knobDistance / s / std::max(std::hypot(parent.c, parent.d), 0.0001);
    auto toView = [&](Point local) { return viewPoint(local.applying(parent)); };
    Rect grown(-1, -1, view_.width + 2, view_.height + 2);
    auto inside = [&](Point v) {
        return v.x >= grown.minX() && v.x <= grown.maxX() && v.y >= grown.minY() && v.y <= grown.maxY();
    };
    Point base = toView(item.geometry.point(TransformHandle::top, 0));
    Point knob = toView(item.geometry.point(TransformHandle::rotation, off));
    if (inside(knob)) return {base, knob};
    const Rect& r = item.geometry.rect;
    Point below = toView(item.geometry.toCanvas({r.midX(), r.maxY() + off}));
    if (inside(below)) return {toView(item.geometry.point(TransformHandle::bottom, 0)), below};
    return {base, toView(item.geometry.toCanvas({r.midX(), r.minY() + off}))};
}

std::optional<TransformHandle> CanvasEditorController::hitHandle(Point canvas, const EditorItem& item) const {
    Point v = viewPoint(canvas);
    // Distances are compared in view pixels, so the target stays equally large at any canvas
    // scale. The knob is tried first and wins over a resize handle under the same point.
    if (distance(v, knobPoints(item).second) <= hitRadius) return TransformHandle::rotation;
    for (TransformHandle handle : handleOrder) {
        Point h = viewPoint(item.geometry.point(handle, 0).applying(item.parent));
        if (distance(v, h) <= hitRadius) return handle;
    }
    return std::nullopt;
}

// Follows the order press() uses, handles of the unlocked primary layer and then layers, so the
// cursor announces what a press would start. Locked layers get the default cursor because they
// cannot be dragged.
EditorCursor CanvasEditorController::cursorAt(Point view) const {
    auto m = lockModel();
    if (!m) return {};
    Point p = canvasPoint(view);
    if (const auto& primary = m->selectedItemID()) {
        if (auto item = editorItem(*primary); item && !item->locked) {
            if (auto handle = hitHandle(p, *item)) {
                if (*handle == TransformHandle::rotation) return {EditorCursor::Kind::crosshair, 0};
                return {EditorCursor::Kind::resize,
                        EditorReadouts::resizeRing(*handle, item->geometry.rotation)};
            }
        }
    }
    if (auto hit = hitItem(p)) {
        if (auto item = m->item(*hit); item && !item->locked) return {EditorCursor::Kind::openHand, 0};
    }
    return {};
}

// MARK: gestures

void CanvasEditorController::openGesture(std::string label) {
    auto m = lockModel();
    if (!m) return;
    // Closes an earlier gesture first, so each beginGesture() is matched by one endGesture().
    closeGesture();
    m->beginGesture(std::move(label));
    gestureOpen_ = true;
}

void CanvasEditorController::closeGesture() {
    if (!gestureOpen_) return;
    // Cleared before the model is called, so that a nested call to closeGesture() finds nothing
    // left to end.
    gestureOpen_ = false;
    if (auto m = lockModel()) m->endGesture();
}

void CanvasEditorController::press(Point view, EditorModifiers modifiers, int clickCount) {
    auto m = lockModel();
    if (!m) return;
    // A press that arrives while a gesture is still open (its release was lost) ends that one first.
    if (!std::holds_alternative<std::monostate>(drag_)) endGesture();
    // Pressing in a view makes its canvas the edited one before anything is selected or changed.
    if (m->settings().orientation != canvas_) m->setOrientation(canvas_);
    Point p = canvasPoint(view);

    // A double click on a layer opens its properties and leaves no drag state, so moving the
    // pointer afterwards does nothing. On empty canvas it goes on as a normal press.
    if (clickCount == 2) {
        if (auto hit = hitItem(p)) {
            m->setSelection({*hit});
            m->setSelectedItemID(*hit);
            auto item = m->item(*hit);
            const SourceDescriptor* source = item ? m->collection().source(item->sourceID) : nullptr;
            if (source && hooks_.openProperties) hooks_.openProperties(source->id);
            return;
        }
    }

    if (const auto& primary = m->selectedItemID()) {
        if (auto item = editorItem(*primary); item && !item->locked) {
            if (auto handle = hitHandle(p, *item)) {
                Point local = p.applying(item->parent.inverted());
                if (*handle == TransformHandle::rotation) {
                    openGesture("Rotate Layer");
                    drag_ = Rotate{item->id, item->geometry, local, item->layout.rotation};
                    return;
                }
                Point at = item->geometry.point(*handle, 0);
                // The pointer rarely lands exactly on the handle, so the difference is kept and
                // added at each step. With the handle at 100 and the press at 103 the offset is
                // -3, and a pointer at 110 puts the handle at 107 without a jump.
                Point grab{at.x - local.x, at.y - local.y};
                // Window managers take Alt+drag for moving windows, so Ctrl+Shift crops too.
                bool crop = isEdge(*handle) && (modifiers.alt || (modifiers.ctrl && modifiers.shift));
                Resize r{item->id, *handle, item->geometry, item->layout, grab};
                if (crop) {
                    openGesture("Crop Layer");
                    drag_ = Crop{r};
                } else {
                    openGesture("Resize Layer");
                    drag_ = r;
                }
                return;
            }
        }
    }

    if (auto hit = hitItem(p)) {
        // With Shift or Ctrl the hit goes to select() and the rest of the selection is kept. A
        // plain press on a layer already selected only makes it primary, so that several layers
        // can be dragged together; a plain press on another layer replaces the selection.
        if (modifiers.shift || modifiers.ctrl) {
            m->select(*hit, true);
        } else if (m->selection().contains(*hit)) {
            m->setSelectedItemID(*hit);
        } else {
            m->setSelection({*hit});
            m->setSelectedItemID(*hit);
        }
        // No gesture is opened yet; startMove() does that once the pointer has travelled, so a
        // mere click records no move.
        drag_ = Pending{p, *hit};
    } else {
        m->setSelectedItemID(std::nullopt);
        drag_ = std::monostate{};
    }
}

void CanvasEditorController::drag(Point view, EditorModifiers modifiers) {
    if (!lockModel()) return;
    Point p = canvasPoint(view);
    // Copies: a step may replace `drag_`.
    Drag current = drag_;
    if (auto* pending = std::get_if<Pending>(&current)) {
        startMove(*pending, p, modifiers);
    } else if (auto* move = std::get_if<Move>(&current)) {
        stepMove(*move, p, modifiers);
        // stepMove() leaves the refresh to its callers, while the crop, resize and rotate steps
        // refresh themselves.
        refresh();
    } else if (auto* crop = std::get_if<Crop>(&current)) {
        stepCrop(*crop, p);
    } else if (auto* resize = std::get_if<Resize>(&current)) {
        stepResize(*resize, p, modifiers);
    } else if (auto* rotate = std::get_if<Rotate>(&current)) {
        stepRotate(*rotate, p, modifiers);
    }
}

void CanvasEditorController::release(EditorModifiers modifiers) {
    auto m = lockModel();
    if (auto* pending = std::get_if<Pending>(&drag_)) {
        // The drag is still pending, so this was a click. A plain click on one of several selected
        // layers narrows the selection to it, which press() had to put off in case a drag
        // followed.
        if (m && !modifiers.shift && !modifiers.ctrl && m->selection().size() >= 2) {
            m->setSelection({pending->hit});
            m->setSelectedItemID(pending->hit);
        }
    }
    endGesture();
}

void CanvasEditorController::endGesture() {
    closeGesture();
    // Noted before the state is cleared, so that a call with nothing to end costs no refresh.
    bool had = !std::holds_alternative<std::monostate>(drag_) || !guides_.empty() || readout_;
    drag_ = std::monostate{};
    guides_.clear();
    readout_.reset();
    if (had) refresh();
}

// Moves the origin from which a pending or running move is measured. The captured layer geometry
// stays, so the next step offsets the layers' starting positions by the distance from this new
// point. Resize, crop and rotate are left alone.
void CanvasEditorController::rebasePress(Point view) {
    Point start = canvasPoint(view);
    if (auto* pending = std::get_if<Pending>(&drag_)) pending->start = start;
    if (auto* move = std::get_if<Move>(&drag_)) move->start = start;
}

void CanvasEditorController::startMove(const Pending& pending, Point p, EditorModifiers modifiers) {
    auto m = lockModel();
    if (!m) return;
    // The threshold is two view pixels whatever the scale: at 0.5 a move begins after 4 canvas
    // pixels.
    if (distance(pending.start, p) * scale() < 2) return;
    std::vector<Uuid> ids;
    if (!m->selection().empty()) {
        ids.assign(m->selection().begin(), m->selection().end());
    } else if (m->selectedItemID()) {
        ids.push_back(*m->selectedItemID());
    }
    Move move{pending.start, {}, Rect::null()};
    for (const Uuid& id : ids) {
        auto item = editorItem(id);
        // Locked layers stay behind while the rest of the selection moves. If no layer is left,
        // the drag state is cleared and further movement is ignored.
        if (!item || item->locked) continue;
        move.items.push_back({item->id, item->layout, item->geometry, item->parent});
        move.unionBox = move.unionBox.unionWith(item->boundingBox());
    }
    if (move.items.empty()) {
        drag_ = std::monostate{};
        return;
    }
    openGesture(move.items.size() == 1 ? "Move Layer" : "Move Layers");
    drag_ = move;
    // Applies the movement that crossed the threshold at once, instead of waiting for the next
    // pointer event.
    stepMove(move, p, modifiers);
    refresh();
}

// Boxes of the edited scene's visible items, without those being dragged; a layer would otherwise
// snap to its own old position.
std::vector<Rect> CanvasEditorController::otherBoxes(const std::vector<Uuid>& moved) const {
    std::vector<Rect> boxes;
    for (const SceneItem& item : editedSceneItems()) {
        if (std::find(moved.begin(), moved.end(), item.id) != moved.end()) continue;
        if (!item.layout(canvas_).visible) continue;
        if (auto e = editorItem(item.id)) boxes.push_back(e->boundingBox());
    }
    return boxes;
}

void CanvasEditorController::stepMove(const Move& move, Point p, EditorModifiers modifiers) {
    guides_.clear();
    // Measured from the start of the move and not from the previous step, so snapping offsets and
    // rounding cannot add up over a long drag.
    Point delta{p.x - move.start.x, p.y - move.start.y};
    if (!modifiers.ctrl) {
        std::vector<Uuid> moved;
        for (const Mover& mover : move.items)
            moved.push_back(mover.id);
        Snapping::Targets targets(canvasSize(), otherBoxes(moved));
        // The joint box of the moved layers is snapped as one and its offset given to all of them,
        // which keeps their spacing. If its left edge would land at 137 and snaps to 140, the
        // delta grows by 3 for every layer. Dividing by the scale keeps the snap range constant on
        // screen.
        auto r =
            Snapping::snapMove(move.unionBox.offsetBy(delta.x, delta.y), targets, snapDistance / scale());
        guides_ = r.guides;
        delta.x += r.offset.x;
        delta.y += r.offset.y;
    }
    auto m = lockModel();
    for (const Mover& mover : move.items) {
        // Layers from different groups can move together, so the shared canvas delta is converted
        // for each one's parent.
        Point d = intoSpace(delta, mover.parent);
        ItemGeometry g = TransformMath::moved(mover.geometry, d);
        auto item = m ? m->item(mover.id) : std::nullopt;
        if (!item) continue;
        commit(mover.id, LayoutMath::layout(mover.layout, g, canvasSize(), nativeOf(item->sourceID)));
    }
    showReadout(EditorReadouts::moveText(move.unionBox.minX() + delta.x, move.unionBox.minY() + delta.y), p);
}

void CanvasEditorController::stepResize(const Resize& resize, Point p, EditorModifiers modifiers) {
    auto item = editorItem(resize.id);
    if (!item) return;
    Point q = p.applying(item->parent.inverted());
    std::optional<double> locked;
    // Without a bounds mode the width to height ratio from the start of the drag is held: 400 by
    // 200 gives 2. The height test avoids a division by zero, and in other modes no ratio is
    // passed.
    if (resize.layout.fit == BoundsType::none && resize.geometry.rect.height() > 0)
        locked = resize.geometry.rect.width() / resize.geometry.rect.height();
    ItemGeometry g =
        TransformMath::resized(resize.geometry, resize.handle, {q.x + resize.grab.x, q.y + resize.grab.y},
                               {modifiers.shift, modifiers.alt, 4}, locked);
    guides_.clear();
    // Snap targets are in canvas pixels and the geometry is in its parent's space. The two match
    // only under an identity parent, so layers in a transformed group resize without snapping.
    if (!modifiers.ctrl && item->parent.isIdentity()) {
        Snapping::Targets targets(canvasSize(), otherBoxes({resize.id}));
        auto s = Snapping::snapResize(g, resize.handle, targets, snapDistance / scale(),
                                      modifiers.shift || locked.has_value(), modifiers.alt);
        g = s.geometry;
        guides_ = s.guides;
    }
    commit(resize.id, LayoutMath::layout(resize.layout, g, canvasSize(), item->native));
    showReadout(EditorReadouts::resizeText(g.rect.width(), g.rect.height()), p);
    refresh();
}

void CanvasEditorController::stepCrop(const Crop& crop, Point p) {
    auto item = editorItem(crop.id);
    if (!item) return;
    Point q = p.applying(item->parent.inverted());
    // Starts from the layout and geometry at the press, so dragging an edge back undoes the crop
    // instead of adding to it.
    ItemLayout layout =
        TransformMath::cropped(crop.layout, crop.geometry, crop.handle,
                               {q.x + crop.grab.x, q.y + crop.grab.y}, canvasSize(), item->native, 0.02);
    commit(crop.id, layout);
    // A source with no known native size has its crop shown against the layer's size at the press.
    Size size = item->native.value_or(crop.geometry.rect.size);
    showReadout(EditorReadouts::cropText(layout.crop, size), p);
    refresh();
}

void CanvasEditorController::stepRotate(const Rotate& rotate, Point p, EditorModifiers modifiers) {
    auto item = editorItem(rotate.id);
    if (!item) return;
    Point q = p.applying(item->parent.inverted());
    double angle = TransformMath::rotation(rotate.geometry, rotate.startRotation, rotate.start, q,
                                           modifiers.shift ? std::optional<double>(15) : std::nullopt);
    // Only the rotation is replaced in the current layout. The angle comes from the geometry and
    // rotation at the press, so it does not build up from step to step.
    ItemLayout layout = item->layout;
    layout.rotation = angle;
    commit(rotate.id, layout);
    showReadout(EditorReadouts::rotateText(angle), p);
    refresh();
}

// Every drag step writes through here. It edits a copy of the collection, touching only this
// canvas's layout, refits the groups in that same copy and hands it over whole, so layer and group
// change in one edit. A layer deleted during the drag has no index path and the step is dropped.
void CanvasEditorController::commit(const Uuid& id, const ItemLayout& layout) {
    auto m = lockModel();
    if (!m) return;
    auto position = m->indexPath(id);
    if (!position) return;
    SceneCollection c = m->collection();
    c.scenes[position->scene].items[position->item].layouts[canvas_] = layout;
    refitGroups(c, position->scene, canvas_, m->canvasSizes(),
                [this](const Uuid& source) { return nativeOf(source); });
    // Equal collections record nothing; an open gesture names the step itself.
    m->editCollection(std::move(c), {"Change Layout", std::nullopt});
}

void CanvasEditorController::showReadout(std::string text, Point at) {
    readout_ = EditorReadout{std::move(text), at};
}

// MARK: hover, keys, menu

void CanvasEditorController::hover(Point view) {
    if (!lockModel()) return;
    auto hit = hitItem(canvasPoint(view));
    // Pointer movement within the same layer leaves the overlay as it is, so a refresh happens
    // only when the hovered layer changes.
    if (hit != hoverID_) {
        hoverID_ = hit;
        refresh();
    }
}

void CanvasEditorController::leave() {
    if (hoverID_) {
        hoverID_.reset();
        refresh();
    }
}

bool CanvasEditorController::key(EditorKey key, EditorModifiers modifiers) {
    auto m = lockModel();
    // False tells the caller the key was not used. With a layer selected the answer is true for
    // each key handled here.
    if (!m || !m->selectedItemID()) return false;
    double step = modifiers.shift ? 10 : 1;
    auto nudge = [&](double dx, double dy) {
        m->editLayouts("Nudge", "nudge",
                       [dx, dy](const ItemLayout& layout, std::optional<Size>, Size canvas) {
                           return TransformMath::nudged(layout, dx, dy, canvas);
                       });
    };
    switch (key) {
    case EditorKey::remove:
        m->removeSelection();
        break;
    case EditorKey::escape:
        m->setSelectedItemID(std::nullopt);
        break;
    case EditorKey::left:
        nudge(-step, 0);
        break;
    case EditorKey::right:
        nudge(step, 0);
        break;
    case EditorKey::down:
        // Canvas y grows downwards, so down adds and up subtracts.
        nudge(0, step);
        break;
    case EditorKey::up:
        nudge(0, -step);
        break;
    }
    return true;
}

std::vector<CanvasMenuEntry> CanvasEditorController::contextMenu(Point view) {
    auto m = lockModel();
    if (!m) return {};
    Point p = canvasPoint(view);
    if (m->settings().orientation != canvas_) m->setOrientation(canvas_);
    // A right click on a selected layer keeps a multiple selection, and one on empty canvas leaves
    // the selection as it was. This has to come before the menu is built, because
    // canvasContextMenu() reads the primary layer from the model.
    if (auto hit = hitItem(p); hit && !m->selection().contains(*hit)) {
        m->setSelection({*hit});
        m->setSelectedItemID(*hit);
    }
    return canvasContextMenu(m, canvas_, hooks_);
}

// MARK: drawing

std::optional<CanvasEditorToken> CanvasEditorController::currentToken() const {
    auto m = lockModel();
    if (!m) return std::nullopt;
    return CanvasEditorToken{m->collectionSnapshot(),   m->selection(),           m->selectedItemID(),
                             m->settings().orientation, m->settings().studioMode, canvasSize()};
}

bool CanvasEditorController::modelChanged() {
    auto token = currentToken();
    // Model changes that do not alter this view's token end here without a redraw.
    if (!token || token == token_) return false;
    // On the first call there is no earlier token, so nothing counts as a switch.
    bool modeSwitched =
        token_ && (token_->studio != token->studio || token_->editingCanvas != token->editingCanvas);
    // Stored before the gesture is ended, so that a nested notification is compared with the new
    // state.
    token_ = std::move(token);
    // A gesture belongs to the scene and canvas it started on.
    if (modeSwitched && gestureOpen_) endGesture();
    refresh();
    return true;
}

void CanvasEditorController::refresh() {
    if (!lockModel()) return;
    // Rebuilt before the listener runs, which can then read the current overlay.
    overlay_ = buildOverlay();
    if (onRefresh_) onRefresh_();
}

EditorOverlay CanvasEditorController::buildOverlay() const {
    EditorOverlay o;
    auto m = lockModel();
    if (!m) return o;
    std::vector<Uuid> ids(m->selection().begin(), m->selection().end());
    // Falls back to the primary layer when the selection set is empty, as startMove() does, so
    // what is outlined is also what would move.
    if (ids.empty() && m->selectedItemID()) ids.push_back(*m->selectedItemID());
    const auto& primary = m->selectedItemID();
    auto outline = [this](const EditorItem& item) {
        Outline points = item.canvasCorners();
        for (Point& p : points)
            p = viewPoint(p);
        return points;
    };
    for (const Uuid& id : ids) {
        if (!m->indexPath(id)) continue;
        auto item = editorItem(id);
        if (!item) continue;
        bool isPrimary = primary == id;
        (isPrimary && item->layout.visible ? o.outline : o.secondary).push_back(outline(*item));
        // Handles and knob belong to an unlocked primary layer. With several layers selected they
        // appear only on the canvas being edited; a single one shows them on either canvas.
        if (isPrimary && !item->locked && (m->settings().orientation == canvas_ || ids.size() == 1)) {
            double half = handleSize / 2;
            for (TransformHandle handle : resizeHandles) {
                Point v = viewPoint(item->geometry.point(handle, 0).applying(item->parent));
                o.handles.push_back(Rect(v.x - half, v.y - half, handleSize, handleSize));
            }
            o.knob = knobPoints(*item);
        }
    }
    // A selected layer already has an outline, so hovering over it adds none.
    if (hoverID_ && std::find(ids.begin(), ids.end(), *hoverID_) == ids.end()) {
        if (auto item = editorItem(*hoverID_)) o.hover.push_back(outline(*item));
    }
    double s = scale();
    for (const SnapGuide& guide : guides_) {
        // Guides are kept in canvas pixels: one at 540 with a scale of 0.5 is drawn at 270, across
        // the full view.
        double at = guide.position * s;
        if (guide.axis == SnapGuide::Axis::horizontal) {
            o.guides.push_back({{0, at}, {view_.width, at}});
        } else {
            o.guides.push_back({{at, 0}, {at, view_.height}});
        }
    }
    return o;
}

} // namespace divezuz::editor
