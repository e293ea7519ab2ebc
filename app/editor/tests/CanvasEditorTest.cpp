// The canvas editor's rules on a real model: what a press, a drag, a key or a right click does to the
// document and its undo history, and what the overlay shows.
#include "app/editor/CanvasEditorController.h"
#include "app/editor/EditorReadouts.h"

#include "app/model/tests/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace divezuz;
using namespace divezuz::editor;
using namespace divezuz::testing;

namespace {

// The flags stand in the order shift, alt, ctrl, so an inline `EditorModifiers{false, true, true}`
// in a test below means alt and ctrl together.
constexpr EditorModifiers none{};
constexpr EditorModifiers shift{true, false, false};
constexpr EditorModifiers alt{false, true, false};
constexpr EditorModifiers ctrl{false, false, true};
constexpr EditorModifiers ctrlShift{true, false, true};

/// A 1920 × 1080 canvas under a 960 × 540 view (half scale), with three colour layers: A in the
/// middle, B at the top left, C at the bottom right.
struct EditorFixture {
    // Declaration order matters here: `m` comes from `f.start()`, the scene is built from the
    // three sources, and the editor is declared last so that it is destroyed before the model it
    // works on.
    ModelFixture f;
    AppModel& m = f.start();
    SourceDescriptor a = colour("A"), b = colour("B"), c = colour("C");
    StudioScene main =
        sceneNamed("Main", {layerOf(a, boxAt(0.25, 0.25, 0.5, 0.5)), layerOf(b, boxAt(0, 0, 0.2, 0.2)),
                            layerOf(c, boxAt(0.8, 0.8, 0.2, 0.2))});
    std::unique_ptr<CanvasEditorController> editor;

    // The collection is opened before the editor is made, so the editor's first look at the model
    // already finds the three layers.
    EditorFixture() {
        SceneCollection collection;
        collection.scenes = {main};
        collection.sources = {a, b, c};
        collection.activeSceneID = main.id;
        open(m, collection);
        editor = makeEditor(CanvasID::landscape);
    }
    // Gives the new editor its view size and lets it take in the model once. A later
    // `modelChanged()` therefore answers only for what changed since then, which the scale test
    // relies on.
    std::unique_ptr<CanvasEditorController> makeEditor(CanvasID canvas, Size view = {960, 540}) {
        auto e = std::make_unique<CanvasEditorController>(f.model, canvas);
        e->setViewSize(view);
        e->modelChanged();
        return e;
    }
    // Ids come from the fixture's own copy of the scene, so they stay usable after the model has
    // changed or removed the layer.
    Uuid id(int i) const { return main.items[static_cast<std::size_t>(i)].id; }
    // Reads the model's current layout, not the fixture's copy. The layer must still exist,
    // because the result of the lookup is dereferenced unchecked.
    ItemLayout layout(int i, CanvasID canvas = CanvasID::landscape) const {
        return m.item(id(i))->layout(canvas);
    }
    /// Press, steps and release, in view points.
    void gesture(Point from, Point to, EditorModifiers atPress = none, EditorModifiers during = none,
                 int steps = 4) {
        // `atPress` goes to the press alone, while `during` goes to every drag and to the release.
        // The points are evenly spaced and the last lands on `to`: 400 to 450 in 10 steps advances
        // 5 points at a time.
        editor->press(from, atPress);
        for (int i = 1; i <= steps; ++i)
            editor->drag({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps},
                         during);
        editor->release(during);
    }
};

} // namespace

TEST(CanvasEditorRules, ScaleReadoutsAndCursorRing) {
    // Readouts round to whole pixels with halves away from zero, so -12.5 reads -13 while 3.49
    // reads 3.
    EXPECT_EQ(EditorReadouts::moveText(-12.5, 3.49), "X -13  Y 3");
    EXPECT_EQ(EditorReadouts::resizeText(NAN, INFINITY), "W —  H —");
    // A value can be finite and still be shown as a dash when it is too large to be a pixel count.
    // The other number is judged separately and stays readable.
    EXPECT_EQ(EditorReadouts::resizeText(1e30, 2), "W —  H 2");
    // The crop is stored as a fraction and shown in pixels of the given size: 0.1 × 1920 = 192.
    EXPECT_EQ(EditorReadouts::cropText({0.1, 0, 0, 0}, {1920, 1080}), "Crop L 192 T 0 R 0 B 0");
    EXPECT_EQ(EditorReadouts::rotateText(15), "15.0°");
    EXPECT_EQ(EditorReadouts::rotateText(NAN), "—");

    // The right handle's cursor turns with the layer; non-finite rotations read as unrotated.
    struct Row {
        double rotation;
        int ring;
    };
    // The ring has eight places of 45° and the right handle starts at 2. A turn of 20° rounds to
    // no step and 30° to one; 337.5° rounds up to eight steps and wraps back to 2; -90° is six
    // steps forward, 2 + 6 = 8, which wraps to 0.
    for (Row row : {Row{0, 2}, Row{20, 2}, Row{30, 3}, Row{90, 4}, Row{337.5, 2}, Row{359.9999999995, 2},
                    Row{-90, 0}, Row{NAN, 2}, Row{INFINITY, 2}})
        EXPECT_EQ(EditorReadouts::resizeRing(TransformHandle::right, row.rotation), row.ring) << row.rotation;

    // The plate flips left near the right edge and up near the bottom, and keeps 4 points from the top left.
    EXPECT_EQ(EditorReadouts::plate(40, {100, 100}, {960, 540}), Rect(114, 114, 52, 20));
    // At 940 the plate would end at 940 + 14 + 52 = 1006, beyond 960, so it goes 10 points to the
    // left of the pointer: 940 - 10 - 52 = 878. The same happens upwards: 530 - 10 - 20 = 500.
    EXPECT_EQ(EditorReadouts::plate(40, {940, 530}, {960, 540}), Rect(878, 500, 52, 20));
    // In a view smaller than the plate, flipping up gives 10 - 10 - 20 = -20. The 4 point minimum
    // is applied after the flip and wins on both axes.
    EXPECT_EQ(EditorReadouts::plate(40, {-50, 10}, {40, 30}), Rect(4, 4, 52, 20));
}

TEST(CanvasEditor, ScaleFollowsTheOwnCanvasWidthAndAZeroWidthUsesTheView) {
    EditorFixture x;
    // The 960 point view shows a 1920 pixel canvas, so one view point is two canvas pixels. The
    // pixel numbers in the tests below build on this.
    EXPECT_DOUBLE_EQ(x.editor->scale(), 0.5);
    EXPECT_EQ(x.editor->accessibleName(), "Landscape 16:9 canvas editor");
    EXPECT_EQ(x.makeEditor(CanvasID::vertical)->accessibleName(), "Portrait 9:16 canvas editor");

    // The other canvas's size leaves this editor's token alone; its own size does not.
    EXPECT_FALSE(x.editor->modelChanged());
    // Only the vertical canvas changes, so the landscape editor must report no change and its
    // caller has nothing to redo.
    x.m.updateSettings([](Settings& s) { s.encoding.vertical.width = 720; });
    EXPECT_FALSE(x.editor->modelChanged());
    // A width of 0 must not end in a division by zero. The scale becomes 960, the view's own
    // width, and the change is reported because this is the editor's own canvas.
    x.m.updateSettings([](Settings& s) { s.encoding.landscape.width = 0; });
    EXPECT_TRUE(x.editor->modelChanged());
    EXPECT_DOUBLE_EQ(x.editor->scale(), 960);
}

TEST(CanvasEditor, ClicksSelectToggleAndKeepMultiSelections) {
    EditorFixture x;
    auto& e = *x.editor;
    // In view points A covers 240 to 720 by 135 to 405, B covers 0 to 192 by 0 to 108, and C
    // starts at 768, 432. This press hits A, (50, 50) hits B, (900, 500) hits C and (700, 50) hits
    // nothing.
    e.press({480, 270}, none);
    e.release(none);
    EXPECT_EQ(x.m.selectedItemID(), x.id(0));

    // Shift and ctrl both add a layer that is not yet selected, and the layer clicked last becomes
    // the primary one.
    e.press({50, 50}, shift);
    e.release(shift);
    e.press({900, 500}, ctrl);
    e.release(ctrl);
    EXPECT_EQ(x.m.selection(), (std::set<Uuid>{x.id(0), x.id(1), x.id(2)}));
    EXPECT_EQ(x.m.selectedItemID(), x.id(2));

    // A plain click on a member keeps the selection until the release, which leaves it alone.
    e.press({50, 50}, none);
    // Narrowing waits for the release because the press may turn into a drag of the whole
    // selection. The primary layer changes at the press already.
    EXPECT_EQ(x.m.selection().size(), 3u);
    EXPECT_EQ(x.m.selectedItemID(), x.id(1));
    e.release(none);
    EXPECT_EQ(x.m.selection(), (std::set<Uuid>{x.id(1)}));

    // Ctrl-click on a selected layer removes it; a click on empty canvas clears everything.
    e.press({50, 50}, ctrl);
    e.release(ctrl);
    EXPECT_TRUE(x.m.selection().empty());
    // The ctrl-click above left nothing selected, so a layer is selected again to give the click
    // on empty canvas something to clear.
    x.m.select(x.id(0));
    e.press({700, 50}, none);
    e.release(none);
    EXPECT_FALSE(x.m.selectedItemID());
    EXPECT_FALSE(x.m.undoLabel()) << "selection is no edit";
}

TEST(CanvasEditor, KnobSitsAboveBelowOrInsideAndHandlesAreHitInViewPoints) {
    EditorFixture x;
    auto& e = *x.editor;
    // Looks the item up anew on each call, so a knob read after an edit follows the new layout.
    // `first` is the point on the layer's edge and `second` the knob itself.
    auto knobOf = [&](int i) { return e.knobPoints(*e.editorItem(x.id(i))); };
    // A: room above; B: at the top edge, knob below; a full-canvas layer: inside, 22 points under the top.
    EXPECT_EQ(knobOf(0).second, (Point{480, 135 - 22}));
    // B touches the top, so a knob above it would be at -22, outside the view. It hangs 22 points
    // under the bottom edge at 108 instead.
    EXPECT_EQ(knobOf(1).second, (Point{96, 108 + 22}));
    EXPECT_EQ(knobOf(1).first, (Point{96, 108}));
    // The layout edit works on the selection, so A has to be selected first.
    x.m.select(x.id(0));
    x.m.editLayouts("Full", std::nullopt, LayoutTransforms::stretchedToCanvas());
    // With the whole canvas covered there is no room above 0 or below 540, which leaves the place
    // inside the layer.
    EXPECT_EQ(knobOf(0).second, (Point{480, 22}));

    auto item = *e.editorItem(x.id(2));
    // C's top left corner is at 0.8 × 960 = 768 and 0.8 × 540 = 432. `hitHandle` takes canvas
    // points, hence the conversion.
    Point corner = e.canvasPoint({768, 432});
    EXPECT_EQ(e.hitHandle(corner, item), TransformHandle::topLeft);
    // The reach is measured in view points, so a handle is equally easy to grab at any zoom: 7
    // points off still hits and 8 misses. At this scale that is 14 and 16 canvas pixels.
    EXPECT_EQ(e.hitHandle(e.canvasPoint({768 + 7, 432}), item), TransformHandle::topLeft);
    EXPECT_EQ(e.hitHandle(e.canvasPoint({768 + 8, 432}), item), std::nullopt);
    // 864 is halfway along C's top edge, 768 + 96, far enough from both corners for the edge
    // handle to win.
    EXPECT_EQ(e.hitHandle(e.canvasPoint({864, 432}), item), TransformHandle::top);
}

TEST(CanvasEditor, OverlayDrawsPrimaryOthersHoverAndHandlesOnlyWhereTheyBelong) {
    EditorFixture x;
    auto& e = *x.editor;
    x.m.select(x.id(0));
    e.refresh();
    EXPECT_EQ(e.overlay().outline.size(), 1u);
    EXPECT_EQ(e.overlay().handles.size(), 8u);
    // Handles are 7 point squares centred on their spot, and the first is the top left corner,
    // which for A lies at (240, 135).
    EXPECT_EQ(e.overlay().handles[0], Rect(240 - 3.5, 135 - 3.5, 7, 7));
    EXPECT_TRUE(e.overlay().knob);

    // Hover over another layer outlines it; over the selected one it does not.
    e.hover({50, 50});
    EXPECT_EQ(e.overlay().hover.size(), 1u);
    e.hover({480, 270});
    EXPECT_TRUE(e.overlay().hover.empty());
    e.hover({50, 50});
    // Leaving the view has to drop the hover outline, since no further hover call would come to
    // clear it.
    e.leave();
    EXPECT_TRUE(e.overlay().hover.empty());

    // Two selected: dashed outline for the other, handles only on the edited canvas's editor.
    x.m.select(x.id(1), true);
    // This view has a portrait shape. Landscape is still the edited canvas, so the new editor
    // outlines both selected layers but offers no handles.
    auto vertical = x.makeEditor(CanvasID::vertical, {304, 540});
    e.refresh();
    EXPECT_EQ(e.overlay().secondary.size(), 1u);
    EXPECT_EQ(e.overlay().handles.size(), 8u);
    EXPECT_TRUE(vertical->overlay().handles.empty());
    // Only the sum is checked: both layers must be drawn, whichever of the two styles each one
    // gets.
    EXPECT_EQ(vertical->overlay().outline.size() + vertical->overlay().secondary.size(), 2u);

    // Hidden primary: drawn dashed, still with handles; locked primary: no handles, no knob.
    x.m.select(x.id(0));
    // Hiding moves the primary from the solid to the dashed outline and keeps its handles, so a
    // hidden layer can still be placed.
    x.m.toggleItemVisible(x.id(0), CanvasID::landscape);
    e.refresh();
    EXPECT_TRUE(e.overlay().outline.empty());
    EXPECT_EQ(e.overlay().secondary.size(), 1u);
    EXPECT_EQ(e.overlay().handles.size(), 8u);
    x.m.toggleLock(x.id(0));
    e.refresh();
    EXPECT_TRUE(e.overlay().handles.empty());
    EXPECT_FALSE(e.overlay().knob);
    // The same spot held the top left handle until the lock, so the plain arrow shows that the
    // cursor follows the lock as well.
    EXPECT_EQ(e.cursorAt({240, 135}).kind, EditorCursor::Kind::arrow) << "hidden and locked: nothing to grab";
}

TEST(CanvasEditor, AMoveIsOneUndoStepAndATinyPressRecordsNothing) {
    EditorFixture x;
    const ItemLayout before = x.layout(0);
    x.editor->press({400, 250}, none);
    // A single point of travel is too short to count as a drag, so a slightly shaky click leaves
    // neither a change nor an undo step.
    x.editor->drag({401, 250}, none);
    x.editor->release(none);
    EXPECT_EQ(x.layout(0), before);
    EXPECT_FALSE(x.m.undoLabel());

    // Ctrl switches snapping off, which makes the result exact: 50 view points at half scale are
    // 100 canvas pixels on both axes.
    x.gesture({400, 250}, {450, 300}, none, ctrl, 10);
    EXPECT_NEAR(x.layout(0).x, 0.25 + 100.0 / 1920, 1e-12);
    EXPECT_NEAR(x.layout(0).y, 0.25 + 100.0 / 1080, 1e-12);
    // Compared exactly on purpose: a move must not touch the size at all, not even by rounding.
    EXPECT_EQ(x.layout(0).width, 0.5);
    EXPECT_EQ(x.m.undoLabel(), "Move Layer");
    EXPECT_FALSE(x.editor->gestureOpen());
    EXPECT_FALSE(x.editor->readout()) << "the plate goes at mouse up";
    x.m.undo();
    EXPECT_EQ(x.layout(0), before);
    // All ten drag steps went into one undo step, so a single undo leaves the history empty.
    EXPECT_FALSE(x.m.undoLabel());
}

TEST(CanvasEditor, AViewChangingUnderThePressMovesNothingByItself) {
    EditorFixture x;
    x.editor->press({480, 270}, none);
    // The view grows to 1200 points (a panel went away) without the pointer moving: the press now
    // lies at 600, 337.5.
    x.editor->setViewSize({1200, 675});
    // Growing from 960 to 1200 points scales the press by 1.25: 480 becomes 600 and 270 becomes
    // 337.5. Without the rebase the next drag would count as 120 points of travel.
    x.editor->rebasePress({600, 337.5});
    x.editor->drag({600, 337.5}, ctrl);
    x.editor->release(none);
    EXPECT_FALSE(x.m.undoLabel());
    x.editor->press({600, 337.5}, none);
    // At 1200 points the scale is 0.625, so these 20 points move the layer by 32 pixels for now.
    x.editor->drag({620, 337.5}, ctrl);
    x.editor->setViewSize({960, 540});
    x.editor->rebasePress({480, 270});
    x.editor->drag({500, 270}, ctrl);
    x.editor->release(none);
    // The offset is worked out afresh from the rebased press at the current scale: 20 / 0.5 = 40
    // pixels, giving 520. Adding up the two drags would have given 72 pixels.
    EXPECT_NEAR(x.layout(0).x * 1920, 480 + 20 / 0.5, 1e-9) << "only the pointer's own travel counts";
}

TEST(CanvasEditor, ThreeSelectedOneLockedMovesTheOtherTwoAsMoveLayers) {
    EditorFixture x;
    x.m.toggleLock(x.id(2));
    x.m.setSelection({x.id(0), x.id(1), x.id(2)});
    // The primary layer is named separately, as the set carries no order. The press lands on A
    // too.
    x.m.setSelectedItemID(x.id(0));
    // Clears what the set-up recorded, so the undo label read below can only come from the
    // gesture.
    x.m.clearHistory();
    const ItemLayout locked = x.layout(2);
    x.gesture({400, 250}, {410, 250}, none, ctrl);
    // 10 view points are 20 canvas pixels. A starts at a quarter of the width and B at 0, and both
    // move by the same distance.
    EXPECT_NEAR(x.layout(0).x, 0.25 + 20.0 / 1920, 1e-12);
    EXPECT_NEAR(x.layout(1).x, 20.0 / 1920, 1e-12);
    EXPECT_EQ(x.layout(2), locked);
    EXPECT_EQ(x.m.undoLabel(), "Move Layers");

    // Only locked layers: the drag is dropped and nothing is recorded.
    x.m.clearHistory();
    // The selection is C alone, which is locked, so the gesture starts on a layer and still has
    // nothing it may move.
    x.m.select(x.id(2));
    x.gesture({900, 500}, {800, 400});
    EXPECT_EQ(x.layout(2), locked);
    EXPECT_FALSE(x.m.undoLabel());
}

TEST(CanvasEditor, MovesSnapOntoTheCentreLineUnlessCtrlIsHeld) {
    EditorFixture x;
    // B's centre starts at x 192; dragging it to 958 canvas pixels (4 view points short of the centre
    // line at 960, 2 canvas pixels) snaps it onto 960 and shows that guide.
    x.gesture({96, 54}, {96 + 383, 54}, none, none);
    // The stored x is B's left edge, and adding half its width of 384 pixels gives the centre that
    // snapped.
    EXPECT_NEAR(x.layout(1).x * 1920 + 192, 960, 1e-9);
    // Returns B to x 0, so the second gesture starts from the same place and its guides can be
    // read while it is still open.
    x.m.undo();
    x.editor->press({96, 54}, none);
    x.editor->drag({96 + 383, 54}, none);
    // An assertion rather than an expectation, since the next line would read the first element of
    // an empty list.
    ASSERT_FALSE(x.editor->guides().empty());
    EXPECT_EQ(x.editor->guides()[0].position, 960);
    EXPECT_EQ(x.editor->overlay().guides.size(), x.editor->guides().size());
    // The readout shows the snapped left edge, 960 - 192 = 768, and not the unsnapped 766.
    EXPECT_EQ(x.editor->readout()->text, "X 768  Y 0");
    // Pressing ctrl in mid-drag releases the snap at the same pointer position. The layer returns
    // to 958 because each drag starts from the layout at the press, not from the last snapped one.
    x.editor->drag({96 + 383, 54}, ctrl);
    EXPECT_TRUE(x.editor->guides().empty());
    EXPECT_NEAR(x.layout(1).x * 1920 + 192, 958, 1e-9);
    x.editor->release(ctrl);
    // Guides belong to the open gesture and must not stay on screen after the release.
    EXPECT_TRUE(x.editor->overlay().guides.empty());
}

TEST(CanvasEditor, CornerResizeKeepsAspectWithShiftAndTheCentreWithAlt) {
    EditorFixture x;
    x.m.select(x.id(0));
    const ItemLayout before = x.layout(0);
    // Bottom-right corner of A at view (720, 405): drag 60 right and 10 down.
    x.gesture({720, 405}, {780, 415}, none, ctrl);
    // The handle follows the pointer freely on both axes: 60 points are 120 pixels of width and 10
    // points are 20 of height.
    EXPECT_NEAR(x.layout(0).width * 1920, 960 + 120, 1e-9);
    EXPECT_NEAR(x.layout(0).height * 1080, 540 + 20, 1e-9);
    EXPECT_EQ(x.m.undoLabel(), "Resize Layer");
    x.m.undo();
    EXPECT_EQ(x.layout(0), before);

    // Shift keeps the proportions and ctrl keeps snapping away, so the ratio can be compared
    // closely.
    x.gesture({720, 405}, {780, 415}, none, EditorModifiers{true, false, true});
    EXPECT_NEAR(x.layout(0).width / x.layout(0).height, before.width / before.height, 1e-9);
    x.m.undo();
    x.gesture({720, 405}, {780, 415}, none, EditorModifiers{false, true, true});
    EXPECT_NEAR((x.layout(0).x + x.layout(0).width / 2), 0.5, 1e-9) << "about the centre";
    // The opposite side moves out by the same amount, so the width grows twice as much as without
    // alt: 2 × 120 = 240.
    EXPECT_NEAR(x.layout(0).width * 1920, 960 + 240, 1e-9);
    x.m.undo();
    EXPECT_EQ(x.layout(0), before);
}

TEST(CanvasEditor, EdgeCropsByAltOrCtrlShiftAndShowsSourcePixels) {
    for (EditorModifiers atPress : {alt, ctrlShift}) {
        EditorFixture x;
        x.m.select(x.id(0));
        x.m.editLayouts("Full", std::nullopt, LayoutTransforms::stretchedToCanvas());
        // Selecting and stretching were only preparation. With the history empty, the one undo
        // below has just the crop to take back.
        x.m.clearHistory();
        const ItemLayout before = x.layout(0);
        // The left edge handle of a full-canvas layer sits at view (0, 270); 96 view points is 10 %.
        x.editor->press({0, 270}, atPress);
        x.editor->drag({96, 270}, atPress);
        // 96 of 960 points are a tenth of the layer, shown as 0.1 × 1920 = 192 source pixels.
        EXPECT_EQ(x.editor->readout()->text, "Crop L 192 T 0 R 0 B 0");
        // The keys are already up at the release and the result is still a crop.
        x.editor->release(none);
        EXPECT_NEAR(x.layout(0).crop.left, 0.1, 1e-9);
        EXPECT_EQ(x.m.undoLabel(), "Crop Layer");
        x.m.undo();
        EXPECT_EQ(x.layout(0), before);
    }
}

TEST(CanvasEditor, RotationSnapsToFifteenDegreesWithShift) {
    EditorFixture x;
    x.m.select(x.id(0));
    // The knob of A is 22 points over its top middle (480, 135); drag it round to the right.
    x.editor->press({480, 113}, none);
    // Seen from A's centre at (480, 270) the pointer is 120 to the right and 120 up, which is 45°.
    x.editor->drag({600, 150}, shift);
    double angle = x.layout(0).rotation;
    EXPECT_EQ(std::fmod(angle, 15), 0) << angle;
    EXPECT_GT(angle, 0);
    EXPECT_EQ(x.editor->readout()->text, EditorReadouts::rotateText(angle));
    // Three points lower the pointer is 120 right and 117 up, about 45.7°. Without shift that
    // angle must come through unrounded, even within the same gesture.
    x.editor->drag({600, 153}, none);
    EXPECT_NE(std::fmod(x.layout(0).rotation, 15), 0);
    x.editor->release(none);
    EXPECT_EQ(x.m.undoLabel(), "Rotate Layer");
    x.m.undo();
    EXPECT_EQ(x.layout(0).rotation, 0);
}

TEST(CanvasEditor, AChildOfAScaledRotatedGroupStaysUnderThePointer) {
    EditorFixture x;
    x.m.setSelection({x.id(1), x.id(2)});
    // Grouping leaves the new group selected, which is how the test gets its id and why the layout
    // edit that follows turns and scales the group and not its children.
    x.m.groupSelection();
    Uuid group = *x.m.selectedItemID();
    x.m.editLayouts("Turn", std::nullopt, [](const ItemLayout& l, std::optional<Size>, Size) {
        ItemLayout out = l;
        out.rotation = 30;
        out.width *= 0.8;
        out.height *= 0.6;
        return out;
    });
    auto groupItem = *x.m.item(group);
    const StudioScene* content = x.m.collection().scene(x.m.collection().source(groupItem.sourceID)->sceneID);
    // Only the id is kept from the group's inner scene. `content` points into the model, so it is
    // not used again once edits follow.
    Uuid child = content->items[0].id;

    // Select the child: a click on its place keeps it, not the group.
    x.m.select(child);
    auto before = *x.editor->editorItem(child);
    // A child's geometry is in the group's own space. The parent transform takes it to the canvas
    // and `viewPoint` takes it on to the view.
    Point centre = x.editor->viewPoint(before.geometry.center().applying(before.parent));
    EXPECT_EQ(x.editor->hitItem(x.editor->canvasPoint(centre)), child);
    // The drag has to be converted back through the group's 30° turn and uneven scale. Applied
    // directly to the child's layout, the same offset would carry it away from the pointer.
    x.gesture(centre, {centre.x + 40, centre.y + 25}, none, ctrl);
    auto after = *x.editor->editorItem(child);
    Point moved = x.editor->viewPoint(after.geometry.center().applying(after.parent));
    EXPECT_NEAR(moved.x, centre.x + 40, 1e-6);
    EXPECT_NEAR(moved.y, centre.y + 25, 1e-6);
    EXPECT_EQ(x.m.undoLabel(), "Move Layer");

    // With the group itself selected a click there selects the group.
    x.m.select(group);
    // The same point gives a different answer than before: what a hit returns depends on whether
    // the child or its group is selected.
    EXPECT_EQ(x.editor->hitItem(x.editor->canvasPoint(moved)), group);
}

TEST(CanvasEditor, ModeOrCanvasSwitchesAndTeardownCloseTheGesture) {
    EditorFixture x;
    x.editor->press({400, 250}, none);
    x.editor->drag({420, 250}, ctrl);
    ASSERT_TRUE(x.editor->gestureOpen());
    x.m.setStudioMode(true);
    // The editor learns of the new mode here and ends the drag itself, as no release follows.
    x.editor->modelChanged();
    EXPECT_FALSE(x.editor->gestureOpen());
    // A later edit is a step of its own, not part of the drag.
    x.m.renameScene(x.main.id, "Renamed");
    EXPECT_EQ(x.m.undoLabel(), "Rename Scene");
    x.m.undo();
    // One undo took back only the rename, so the interrupted drag stands as its own finished step.
    EXPECT_EQ(x.m.undoLabel(), "Move Layer");

    x.editor->press({400, 250}, none);
    x.editor->drag({430, 250}, ctrl);
    // Destroying the editor in mid-drag has to close the gesture too. Left open, it could swallow
    // the rename that follows.
    x.editor.reset();
    x.m.renameScene(x.main.id, "Again");
    EXPECT_EQ(x.m.undoLabel(), "Rename Scene");

    // The editor of the newly edited canvas keeps it on a click.
    x.m.setOrientation(CanvasID::vertical);
    auto vertical = x.makeEditor(CanvasID::vertical, {304, 540});
    vertical->press({150, 270}, none);
    vertical->release(none);
    EXPECT_EQ(x.m.settings().orientation, CanvasID::vertical);
}

TEST(CanvasEditor, KeysNudgeRemoveAndDeselect) {
    EditorFixture x;
    // The false result tells the caller that the key was not used.
    EXPECT_FALSE(x.editor->key(EditorKey::right, none)) << "nothing selected: not ours";
    x.m.select(x.id(0));
    // Shift makes a nudge 10 canvas pixels, and without it the step is a single pixel.
    EXPECT_TRUE(x.editor->key(EditorKey::right, shift));
    EXPECT_NEAR(x.layout(0).x, 0.25 + 10.0 / 1920, 1e-12);
    x.editor->key(EditorKey::up, none);
    EXPECT_NEAR(x.layout(0).y, 0.25 - 1.0 / 1080, 1e-12);
    EXPECT_EQ(x.m.undoLabel(), "Nudge");
    x.m.undo();
    // The undo follows a nudge up, yet x is back as well: nudges in different directions join too.
    EXPECT_EQ(x.layout(0).x, 0.25) << "a run of nudges is one step";
    x.editor->key(EditorKey::escape, none);
    EXPECT_FALSE(x.m.selectedItemID());
    x.m.select(x.id(1));
    x.editor->key(EditorKey::remove, none);
    EXPECT_FALSE(x.m.item(x.id(1)));
}

TEST(CanvasEditor, DoubleClickOpensTheSourceThroughItsHook) {
    EditorFixture x;
    std::vector<Uuid> opened;
    EditorHooks hooks;
    // The hook is set before the controller is built, since the controller receives its hooks in
    // the constructor.
    hooks.openProperties = [&](const Uuid& source) { opened.push_back(source); };
    CanvasEditorController e(x.f.model, CanvasID::landscape, hooks);
    e.setViewSize({960, 540});
    e.press({480, 270}, none, 1);
    e.release(none);
    // The last argument is the click count. The press with count 1 opened nothing, so the list
    // ends up with a single entry, and it is the source's id rather than the layer's.
    e.press({480, 270}, none, 2);
    e.release(none);
    EXPECT_EQ(opened, std::vector<Uuid>{x.a.id});
    e.press({700, 50}, none, 2);
    EXPECT_FALSE(x.m.selectedItemID()) << "a double click that misses is a click";
}

namespace {

// Flattens a menu to its titles with a dash for each separator, so order and grouping can be
// compared in one go.
std::vector<std::string> titles(const std::vector<CanvasMenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& entry : menu)
        out.push_back(entry.separator ? "-" : entry.title);
    return out;
}

// The result refers into `menu`, which must outlive it. A missing title throws, and this is what
// the no-throw checks below rely on.
const CanvasMenuEntry& entryNamed(const std::vector<CanvasMenuEntry>& menu, std::string_view title) {
    for (const auto& entry : menu)
        if (entry.title == title) return entry;
    throw std::runtime_error("no entry " + std::string(title));
}

} // namespace

TEST(CanvasEditorMenu, ItemsFollowTheSelectionAndTheLayer) {
    EditorFixture x;
    auto menu = x.editor->contextMenu({700, 50});
    // Even with nothing to act on the menu is not empty: it holds one disabled row that says so.
    ASSERT_EQ(titles(menu), std::vector<std::string>{"Nothing selected"});
    EXPECT_FALSE(menu[0].enabled);

    menu = x.editor->contextMenu({480, 270});
    EXPECT_EQ(x.m.selectedItemID(), x.id(0)) << "a right click selects what it hits";
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Properties…", "Filters…", "-", "Transform", "Bounds",
                                                      "Order", "-", "Hide on 16:9", "Lock", "Duplicate", "-",
                                                      "Open Source Projector", "-", "Remove"}));
    EXPECT_EQ(menu[0].keys, "Ctrl+I");
    EXPECT_EQ(menu[1].keys, "Ctrl+Alt+E");
    // The fixture's editor was made without hooks, so there is nothing for the entry to call.
    EXPECT_FALSE(menu[0].enabled) << "no properties sheet to open yet";

    // Two layers: grouping offered; the primary's bounds mode carries the check.
    x.m.select(x.id(1), true);
    menu = x.editor->contextMenu({480, 270});
    EXPECT_EQ(x.m.selection().size(), 2u) << "a right click on a member keeps the selection";
    EXPECT_NO_THROW(entryNamed(menu, "Group Selected Layers"));
    // Walks all the modes, so the test fails both when Fill lacks its check and when a second mode
    // has one.
    for (const auto& mode : entryNamed(menu, "Bounds").submenu)
        EXPECT_EQ(mode.checked, mode.title == "Fill") << mode.title;
    entryNamed(menu, "Group Selected Layers").run();
    // The point is B's old place. B now sits inside the group, and the menu offers to undo the
    // grouping.
    menu = x.editor->contextMenu({50, 50});
    EXPECT_NO_THROW(entryNamed(menu, "Ungroup"));

    // Hidden, locked, native bounds.
    x.m.select(x.id(2));
    x.m.toggleItemVisible(x.id(2), CanvasID::landscape);
    x.m.toggleLock(x.id(2));
    x.m.setBoundsMode(BoundsType::none);
    // The point is on empty canvas, since C starts 432 points down. The menu is still about C, so
    // a right click that misses keeps the selection, unlike a left click.
    menu = x.editor->contextMenu({900, 50});
    EXPECT_NO_THROW(entryNamed(menu, "Show on 16:9"));
    EXPECT_NO_THROW(entryNamed(menu, "Unlock"));
    EXPECT_EQ(entryNamed(entryNamed(menu, "Bounds").submenu, "None (native)").checked, true);
}

TEST(CanvasEditorMenu, RotateHalfTurnUndoesAsRotateClockwiseAndWholeTurnsAreZero) {
    EditorFixture x;
    auto menu = x.editor->contextMenu({480, 270});
    // This refers into `menu`, so the menu must not be reassigned while its entries are still
    // being run.
    const auto& transform = entryNamed(menu, "Transform").submenu;
    entryNamed(transform, "Rotate 180°").run();
    EXPECT_EQ(x.layout(0).rotation, 180);
    EXPECT_EQ(x.m.undoLabel(), "Rotate Clockwise");
    entryNamed(transform, "Rotate 90° Clockwise").run();
    // The three turns add up to 180 + 90 + 90 = 360, which is stored as 0. The entries work on the
    // current layout, so one menu can be run repeatedly.
    entryNamed(transform, "Rotate 90° Clockwise").run();
    EXPECT_EQ(x.layout(0).rotation, 0);
    entryNamed(menu, "Hide on 16:9").run();
    EXPECT_FALSE(x.layout(0).visible);
    // Visibility is kept per canvas, so hiding on landscape leaves the vertical layout showing.
    EXPECT_TRUE(x.layout(0, CanvasID::vertical).visible);
    EXPECT_EQ(x.m.undoLabel(), "Hide Layer");
}
