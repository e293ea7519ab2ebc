/*
 * Checks layer layout edits, from bare geometry up to undoable model commands. The first tests
 * call LayoutTransforms functions with a layout, an optional native source size and a canvas size,
 * and compare the layout that comes back. The later ones open a small scene collection in an
 * AppModel, issue a command and read the result from the items, the selection and the undo label.
 * There the selection is set first, because calls such as editLayouts and groupSelection take
 * their layers from it.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

constexpr Size hd{1920, 1080};

ItemLayout rotatedBy(const LayoutTransform& transform, double start, int times) {
    ItemLayout layout;
    layout.rotation = start;
    for (int i = 0; i < times; ++i)
        layout = transform(layout, std::nullopt, hd);
    return layout;
}

} // namespace

TEST(AppModelLayouts, RotationsLandOnWholeTurns) {
    struct Row {
        const char* name;
        LayoutTransform transform;
        double start;
        int times;
        double expected;
    };
    // Angles are compared exactly, so results must be folded to 0 or more and below 360. A half
    // turn from 270 gives 450 and folds to 90. The last row reaches 359.9999999999, which must
    // snap to 0 rather than stay just under a full turn.
    const Row rows[] = {
        {"clockwise once", LayoutTransforms::rotatedClockwise(), 0, 1, 90},
        {"clockwise three times", LayoutTransforms::rotatedClockwise(), 0, 3, 270},
        {"clockwise four times", LayoutTransforms::rotatedClockwise(), 0, 4, 0},
        {"counter-clockwise", LayoutTransforms::rotatedCounterClockwise(), 0, 1, 270},
        {"half turn", LayoutTransforms::rotatedHalfTurn(), 270, 1, 90},
        {"within 1e-9 of a turn", LayoutTransforms::rotatedClockwise(), 269.9999999999, 1, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(rotatedBy(row.transform, row.start, row.times).rotation, row.expected) << row.name;
}

TEST(AppModelLayouts, NudgesAndResetsKeepWhatTheyShould) {
    ItemLayout layout;
    layout.x = 0.5;
    layout.y = 0.5;
    layout.opacity = 0.4;
    layout.visible = false;
    layout.rotation = 33;
    // Nudges are given in canvas pixels while a layout holds fractions of the canvas, so each axis
    // divides by its own side: 10 / 1920 for x and 10 / 1080 for y.
    auto nudged = LayoutTransforms::nudged(10, -10)(layout, std::nullopt, hd);
    EXPECT_DOUBLE_EQ(nudged.x, 0.5 + 10.0 / 1920);
    EXPECT_DOUBLE_EQ(nudged.y, 0.5 - 10.0 / 1080);

    auto reset = LayoutTransforms::transformReset()(layout, std::nullopt, hd);
    // The reset drops position and rotation, but opacity and visibility must survive it, so the
    // expected value is the full layout with those two put back.
    ItemLayout expected = ItemLayout::full();
    expected.opacity = 0.4;
    expected.visible = false;
    EXPECT_EQ(reset, expected);
}

TEST(AppModelLayouts, NativeBoundsKeepTheBoxWidthAtTheSourcesProportions) {
    ItemLayout layout;
    layout.x = 0.1;
    layout.y = 0.2;
    layout.width = 0.5;
    layout.height = 0.3;
    const auto toNative = LayoutTransforms::withBoundsMode(BoundsType::none);

    auto native = toNative(layout, Size{1280, 720}, hd);
    EXPECT_EQ(native.fit, BoundsType::none);
    // The box is 0.5 * 1920 = 960 px wide and the source 1280 px, so the scale is 960 / 1280 =
    // 0.75. The height follows the source, 720 * 0.75 = 540 px, and replaces the old 0.3 of the
    // canvas.
    EXPECT_DOUBLE_EQ(native.scale, 0.75);
    EXPECT_DOUBLE_EQ(native.x, 0.1);
    EXPECT_NEAR(native.width, 0.5, 1e-12);
    EXPECT_NEAR(native.height * 1080, 720 * 0.75, 1e-9) << "the source's own proportions";

    ItemLayout cropped = layout;
    // The crops add up to 1.1 and would leave a negative width to divide by. The remaining share
    // is held at 0.001, which gives 960 / 1.28 = 750, a finite and positive scale.
    cropped.crop.left = 0.6;
    cropped.crop.right = 0.5;
    EXPECT_DOUBLE_EQ(toNative(cropped, Size{1280, 720}, hd).scale, 1920 * 0.5 / (0.001 * 1280));

    layout.scale = 2;
    auto unknown = toNative(layout, std::nullopt, hd);
    EXPECT_EQ(unknown.scale, 2) << "no native size: the scale stays";
    EXPECT_EQ(unknown.fit, BoundsType::none);

    auto fitted = LayoutTransforms::withBoundsMode(BoundsType::fit)(layout, Size{1280, 720}, hd);
    ItemLayout onlyFit = layout;
    onlyFit.fit = BoundsType::fit;
    EXPECT_EQ(fitted, onlyFit);
}

TEST(AppModelLayouts, EditsReachEverySelectedLayerAndRefitTheirGroupOnTheEditedCanvasOnly) {
    ModelFixture f;
    AppModel& m = f.start();
    SceneCollection c;
    auto a = colour("A"), b = colour("B"), d = colour("D");
    ItemLayout quarter;
    quarter.width = quarter.height = 0.25;
    StudioScene main = sceneNamed("Main", {layerOf(a, quarter), layerOf(b, quarter), layerOf(d, quarter)});
    main.items[2].locked = true;
    c.scenes = {main};
    c.sources = {a, b, d};
    c.activeSceneID = main.id;
    open(m, c);

    m.setSelection({main.items[2].id});
    m.editLayouts("Rotate", std::nullopt, LayoutTransforms::rotatedClockwise());
    EXPECT_EQ(m.item(main.items[2].id)->layout(CanvasID::landscape).rotation, 90) << "locked is no obstacle";
    EXPECT_EQ(m.item(main.items[2].id)->layout(CanvasID::vertical).rotation, 0) << "the edited canvas only";
    EXPECT_EQ(m.undoLabel(), "Rotate");

    m.setSelection({main.items[0].id, main.items[1].id});
    m.groupSelection();
    const Uuid group = *m.selectedItemID();
    // Taken by value, so that the state before the edit is still there to compare with afterwards.
    const auto groupBefore = *m.item(group);
    const StudioScene content = *m.collection().scene(m.collection().source(groupBefore.sourceID)->sceneID);

    m.select(content.items[0].id);
    // 480 px is a quarter of the landscape width, as wide as the layer itself. A and B started on
    // the same box, so moving one changes the content's bounds and the group's box has to follow.
    m.editLayouts("Move", "drag", LayoutTransforms::nudged(480, 0));
    const auto groupAfter = *m.item(group);
    const StudioScene* contentAfter = m.collection().scene(content.id);
    EXPECT_NE(groupAfter.layout(CanvasID::landscape), groupBefore.layout(CanvasID::landscape));
    EXPECT_NE(contentAfter->bounds(CanvasID::landscape), content.bounds(CanvasID::landscape));
    EXPECT_EQ(groupAfter.layout(CanvasID::vertical), groupBefore.layout(CanvasID::vertical));
    EXPECT_EQ(contentAfter->bounds(CanvasID::vertical), content.bounds(CanvasID::vertical));
}

TEST(AppModelLayouts, BoundsModeLabelsAndTheVerticalCopy) {
    ModelFixture f;
    AppModel& m = f.start();
    SceneCollection c;
    auto a = colour("A");
    ItemLayout pip = ItemLayout::pip(ItemLayout::Corner::bottomRight, 0.3, 16.0 / 9, 0.02);
    StudioScene main = sceneNamed("Main", {layerOf(a), SceneItem(Uuid::random(), a.id, pip, pip)});
    c.scenes = {main};
    c.sources = {a};
    open(m, c);

    m.select(main.items[0].id);
    for (BoundsType mode : {BoundsType::stretch, BoundsType::fit, BoundsType::none})
        m.setBoundsMode(mode);
    EXPECT_EQ(m.undoLabel(), "Bounds: None (native)");

    m.clearHistory();
    m.copyLandscapeLayout(main.items[0].id);
    EXPECT_FALSE(m.undoLabel()) << "already the whole canvas";
    // This layer's vertical layout is a corner box, so here the copy is a real change and gets an
    // undo label.
    m.copyLandscapeLayout(main.items[1].id);
    EXPECT_EQ(m.undoLabel(), "Copy Layout from 16:9");
    EXPECT_EQ(m.item(main.items[1].id)->layout(CanvasID::vertical), ItemLayout::full());
    EXPECT_EQ(m.item(main.items[1].id)->layout(CanvasID::landscape), pip);
}

TEST(AppModelLayouts, GroupingNamesTheGroupAndUngroupingRestoresTheLayers) {
    ModelFixture f;
    AppModel& m = f.start();
    SceneCollection c;
    auto a = colour("A"), b = colour("B"), inner = colour("Inner");
    SourceDescriptor g1(Uuid::random(), "Group 1", SourceKind::group),
        g3(Uuid::random(), "Group 3", SourceKind::group);
    StudioScene content1 = sceneNamed("Group 1", {layerOf(inner)});
    StudioScene content3 = sceneNamed("Group 3");
    // Flags and scene ids are set before the scenes and sources are copied into the collection;
    // later changes to these locals would not reach it.
    content1.isGroup = content3.isGroup = true;
    g1.sceneID = content1.id;
    g3.sceneID = content3.id;
    StudioScene main = sceneNamed("Main", {layerOf(a), layerOf(b), layerOf(g1), layerOf(g3)});
    c.scenes = {main, content1, content3};
    c.sources = {a, b, inner, g1, g3};
    c.activeSceneID = main.id;
    open(m, c);

    m.select(main.items[0].id);
    EXPECT_FALSE(m.canGroupSelection()) << "one layer";
    m.setSelection({main.items[0].id, content1.items[0].id});
    EXPECT_FALSE(m.canGroupSelection()) << "one of them sits inside a group";
    m.setSelection({main.items[0].id, main.items[1].id});
    ASSERT_TRUE(m.canGroupSelection());
    m.groupSelection();
    const Uuid group = *m.selectedItemID();
    EXPECT_EQ(m.selection(), std::set<Uuid>{group});
    // Group 1 and Group 3 are taken, so the new group fills the gap instead of counting on from
    // the highest number.
    EXPECT_EQ(m.collection().source(m.item(group)->sourceID)->name, "Group 2");
    EXPECT_TRUE(m.isGroup(group));
    EXPECT_TRUE(m.isGroup(main.items[2].id));
    auto children = m.groupChildItems(group);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].id, main.items[1].id) << "front-most first";
    EXPECT_TRUE(m.groupChildItems(main.items[0].id).empty());
    EXPECT_EQ(m.groupScene(main.items[0].id)->groupItem.id, group);

    m.ungroup(group);
    EXPECT_EQ(m.undoLabel(), "Ungroup");
    // Both layers come back under their old ids and are selected together, with the last one as
    // the single selected item.
    EXPECT_EQ(m.selectedItemID(), main.items[1].id) << "the last restored layer";
    EXPECT_EQ(m.selection(), (std::set<Uuid>{main.items[0].id, main.items[1].id}));
    EXPECT_FALSE(m.isGroup(main.items[0].id));
}
