// The transform inspector's numbers and edits on a real model: units, ranges, undo labels and keys.
#include "app/editor/TransformInspectorState.h"

#include "app/model/tests/ModelTestSupport.h"

#include "VavirAzozuzOda/geometry/LayoutMath.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::editor;
using namespace divezuz::testing;

namespace {

// Opens a scene with layers A and B and selects A. A's landscape layout starts at a quarter of the
// width, is half as wide as the canvas and half opaque; its vertical layout is left alone, so the
// two canvases can be told apart.
struct InspectorFixture {
    ModelFixture f;
    // `f` has to be declared before `m`, which is taken from it, and the sources before the scene
    // that uses them.
    AppModel& m = f.start();
    SourceDescriptor a = colour("A"), b = colour("B");
    StudioScene main = sceneNamed("Main", {layerOf(a), layerOf(b)});

    InspectorFixture() {
        // The layouts are changed before the collection is opened, so these values are the
        // starting point and not an edit that can be undone.
        main.items[0].layouts[CanvasID::landscape].x = 0.25;
        main.items[0].layouts[CanvasID::landscape].width = 0.5;
        main.items[0].layouts[CanvasID::landscape].opacity = 0.5;
        SceneCollection c;
        c.scenes = {main};
        c.sources = {a, b};
        c.activeSceneID = main.id;
        open(m, c);
        m.select(main.items[0].id);
    }
    // Takes a fresh reading on each call, so a test that keeps the result works with a snapshot. A
    // layer with a source must be selected, as the result is dereferenced unchecked.
    TransformInspectorState state() { return *TransformInspectorState::read(m); }
    // Always asks for layer A by id, whatever is selected, which lets a test see where an edit
    // really landed.
    ItemLayout layout(CanvasID canvas = CanvasID::landscape) {
        return m.item(main.items[0].id)->layout(canvas);
    }
    // Throws for a field the state does not offer, so a missing field fails the test instead of
    // passing as 0.
    static double valueOf(const TransformInspectorState& s, InspectorField field) {
        for (const auto& spec : s.fields())
            if (spec.field == field) return spec.value;
        throw std::runtime_error("no field");
    }
    static InspectorFieldSpec specOf(const TransformInspectorState& s, InspectorField field) {
        for (const auto& spec : s.fields())
            if (spec.field == field) return spec;
        throw std::runtime_error("no field");
    }
};

using F = InspectorField;

} // namespace

TEST(Inspector, ShowsNothingWithoutALayerOrItsSource) {
    InspectorFixture x;
    x.m.select(std::nullopt);
    EXPECT_FALSE(TransformInspectorState::read(x.m));
    auto c = x.m.collection();
    // Removes A's source but leaves the layer in its scene. The layer can still be selected and
    // the inspector must cope with that.
    c.sources.erase(c.sources.begin());
    x.m.setCollection(c);
    x.m.select(x.main.items[0].id);
    EXPECT_FALSE(TransformInspectorState::read(x.m));
}

TEST(Inspector, PositionAndSizeAreCanvasPixelsAndTypingMovesOnlyThatEdge) {
    InspectorFixture x;
    auto s = x.state();
    EXPECT_EQ(s.sectionTitle(), "Transform · 16:9");
    EXPECT_EQ(s.visibilityText(), "Hide in landscape");
    EXPECT_EQ(s.filtersTitle(), "Filters…");
    // 0.25 × 1920 = 480 and 0.5 × 1920 = 960, while opacity is shown in percent.
    EXPECT_DOUBLE_EQ(InspectorFixture::valueOf(s, F::x), 480);
    EXPECT_DOUBLE_EQ(InspectorFixture::valueOf(s, F::width), 960);
    EXPECT_DOUBLE_EQ(InspectorFixture::valueOf(s, F::opacity), 50);
    s.commitField(x.m, F::x, 0);
    EXPECT_EQ(x.layout().x, 0);
    // The width stays as it was, so typing X shifts the layer and does not stretch it from its
    // left edge.
    EXPECT_EQ(x.layout().width, 0.5);
    EXPECT_EQ(x.m.undoLabel(), "Move Layer");

    // Typing the stored value again records nothing.
    x.m.clearHistory();
    x.state().commitField(x.m, F::x, 0);
    EXPECT_FALSE(x.m.undoLabel());
}

TEST(Inspector, NativeBoxesKeepTheirProportionsAndOthersDoNot) {
    for (BoundsType mode : {BoundsType::none, BoundsType::fill}) {
        InspectorFixture x;
        // Starts from a default layout, so the only things set are the 400 × 300 pixel box and the
        // mode under test.
        x.m.editLayouts("Box", std::nullopt, [mode](const ItemLayout&, std::optional<Size>, Size) {
            ItemLayout l;
            l.width = 400.0 / 1920;
            l.height = 300.0 / 1080;
            l.fit = mode;
            return l;
        });
        // A 400 × 300 source, as the compositor would report it.
        auto s = x.state();
        s.native = Size{400, 300};
        // The geometry depends on the native size, so it is worked out again after that is filled
        // in. Otherwise the commit would start from a box that does not match it.
        s.geometry = LayoutMath::geometry(s.layout, s.canvasSize, s.native);
        ASSERT_NEAR(s.geometry.rect.width(), 400, 1e-9);
        s.commitField(x.m, F::width, 800);
        ItemGeometry g = LayoutMath::geometry(x.layout(), s.canvasSize, s.native);
        EXPECT_NEAR(g.rect.width(), 800, 1e-9);
        // Doubling the width from 400 to 800 takes a native box to a height of 600, while a filled
        // box keeps its 300.
        EXPECT_NEAR(g.rect.height(), mode == BoundsType::none ? 600 : 300, 1e-9);
        EXPECT_EQ(x.m.undoLabel(), "Resize Layer");
    }
}

TEST(Inspector, RotationIsNormalisedWhenStored) {
    InspectorFixture x;
    struct Row {
        double typed;
        double stored;
    };
    // Whole turns are added or removed until the angle is at least 0 and below 360: -90 + 360 =
    // 270 and 450 - 360 = 90, while a full turn is stored as 0.
    for (Row row : {Row{-90, 270}, Row{720, 0}, Row{450, 90}, Row{360, 0}}) {
        x.state().commitField(x.m, F::rotation, row.typed);
        EXPECT_EQ(x.layout().rotation, row.stored) << row.typed;
    }
}

TEST(Inspector, CropIsInSourcePixelsOrPercentAndKeepsTwoPercentVisible) {
    InspectorFixture x;
    auto s = x.state();
    s.native = Size{1920, 1080};
    s.layout.crop.right = 0.5;
    auto left = InspectorFixture::specOf(s, F::cropLeft);
    EXPECT_EQ(left.unit, "");
    // Half is cropped on the right and 2 % must stay visible, which leaves 1 - 0.5 - 0.02 = 0.48
    // for the left, or 921.6 of 1920 pixels.
    EXPECT_NEAR(left.range->second, 921.6, 1e-9);
    // This is 921.6, exactly the upper limit, and it is stored as 921.6 / 1920 = 0.48.
    s.commitField(x.m, F::cropLeft, 1000 * 0.9216);
    EXPECT_NEAR(x.layout().crop.left, 0.48, 1e-9);
    s.layout.crop.right = 0.99;
    // Here the formula gives 1 - 0.99 - 0.02 = -0.01. The limit stops at 0, so the range never
    // runs backwards.
    EXPECT_EQ(InspectorFixture::specOf(s, F::cropLeft).range, (std::pair<double, double>(0, 0)));

    // Without a native size: percent of the source.
    auto p = x.state();
    p.native.reset();
    p.layout.crop.left = 0.25;
    auto percent = InspectorFixture::specOf(p, F::cropLeft);
    EXPECT_EQ(percent.unit, "%");
    EXPECT_DOUBLE_EQ(percent.value, 25);
    p.commitField(x.m, F::cropLeft, 10);
    // Typed percent become a fraction, 10 / 100.
    EXPECT_DOUBLE_EQ(x.layout().crop.left, 0.1);
    EXPECT_EQ(x.m.undoLabel(), "Crop Layer");
}

TEST(Inspector, PictureInPictureAndHalvesKeepOpacityAndVisibility) {
    InspectorFixture x;
    x.state().applyPlacement(x.m, x.state().pip(ItemLayout::Corner::topRight));
    ItemLayout l = x.layout();
    // 1 - 0.28 - 0.69 leaves a margin of 0.03 of the width, or 57.6 pixels. The top margin has the
    // same pixels: 57.6 / 1080 = 0.0533.
    EXPECT_NEAR(l.x, 0.69, 1e-12);
    EXPECT_NEAR(l.y, 0.0533333333, 1e-9);
    EXPECT_NEAR(l.width, 0.28, 1e-12);
    EXPECT_NEAR(l.height, 0.28, 1e-12);
    EXPECT_EQ(l.cornerRadius, 0.08);
    // A placement brings its own position, size and corner radius, but the opacity set by the
    // fixture survives it.
    EXPECT_EQ(l.opacity, 0.5);
    EXPECT_EQ(x.m.undoLabel(), "Apply Placement");

    x.m.setOrientation(CanvasID::vertical);
    auto v = x.state();
    EXPECT_EQ(v.orientationWord(), "Portrait");
    // The state was read after the switch, so the inset follows the portrait canvas's shape and
    // not the landscape one's.
    EXPECT_NEAR(v.pip(ItemLayout::Corner::bottomLeft).y, 0.85023, 1e-5);
    v.applyPlacement(x.m, ItemLayout::topHalf());
    EXPECT_EQ(x.layout(CanvasID::vertical).height, 0.5);
    EXPECT_EQ(x.layout().x, 0.69) << "the other canvas keeps its own layout";
}

TEST(Inspector, KeysJoinEditsOfOneKindOfOneLayerOnOneCanvas) {
    InspectorFixture x;
    const Uuid id = x.main.items[0].id;
    EXPECT_EQ(TransformInspectorState::key("inspector-Move Layer-", id, CanvasID::vertical),
              "inspector-Move Layer-" + id.uuidString() + "-vertical");
    // Each pass reads the state again, as the inspector does between redraws. The five commits
    // still share one key and therefore one undo step.
    for (double at = 10; at <= 50; at += 10)
        x.state().commitField(x.m, F::x, at);
    x.state().commitField(x.m, F::y, 7);
    x.m.undo();
    EXPECT_EQ(x.layout().x, 0.25) << "scrubbed X and typed Y are one step";
    EXPECT_EQ(x.layout().y, 0);

    // The slider's path takes a fraction and the number field takes percent, so 0.4 and 35 are the
    // same kind of value. Both share a key, and one undo goes back to 0.5.
    x.state().commitOpacity(x.m, 0.4);
    x.state().commitField(x.m, F::opacity, 35);
    EXPECT_EQ(x.m.undoLabel(), "Change Opacity");
    x.m.undo();
    EXPECT_EQ(x.layout().opacity, 0.5);

    // The same edit on the other canvas is a step of its own.
    x.state().commitField(x.m, F::x, 100);
    x.m.setOrientation(CanvasID::vertical);
    x.state().commitField(x.m, F::x, 100);
    // The two edits have equal values but different canvases in their keys. Only the vertical one
    // is undone, so landscape still has its 100 pixels.
    x.m.undo();
    EXPECT_NEAR(x.layout().x * 1920, 100, 1e-9);
}

TEST(Inspector, AnEditCapturedForOneLayerNeverLandsOnAnother) {
    InspectorFixture x;
    // The state remembers the layer it was read for. Text still being typed when the selection
    // moves on can thus be committed to its own layer.
    auto forA = x.state();
    x.m.select(x.main.items[1].id);
    forA.commitField(x.m, F::x, 0);
    EXPECT_EQ(x.layout().x, 0);
    EXPECT_EQ(x.m.item(x.main.items[1].id)->layout(CanvasID::landscape), ItemLayout::full());

    // A layer removed in between: nothing happens.
    x.m.removeItems({x.main.items[0].id});
    // Removing the layer was itself recorded, so the history is cleared to let the last check see
    // only the late commit.
    x.m.clearHistory();
    forA.commitField(x.m, F::y, 10);
    EXPECT_FALSE(x.m.undoLabel());
}

TEST(Inspector, HeaderReadsGroupsFiltersAndState) {
    InspectorFixture x;
    auto c = x.m.collection();
    // Two default filters are enough, since the title shows just their number.
    c.sources[0].filters = std::vector<FilterSpec>(2);
    x.m.setCollection(c);
    EXPECT_EQ(x.state().filtersTitle(), "Filters (2)…");
    EXPECT_FALSE(x.state().inGroup);
    x.m.toggleLock(x.main.items[0].id);
    EXPECT_EQ(x.state().lockText(), "Unlock (canvas drags allowed)");
    x.m.setSelection({x.main.items[0].id, x.main.items[1].id});
    x.m.groupSelection();
    // Grouping selects the new group, so A has to be selected again to be read as its child. The
    // lock set above does not keep it out of the group.
    x.m.select(x.main.items[0].id);
    EXPECT_TRUE(x.state().inGroup);
}
