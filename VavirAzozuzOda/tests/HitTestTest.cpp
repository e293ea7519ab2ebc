/*
 * Checks two lookups on a canvas with plain numbers: which scene item lies under a point, and
 * which transform handle of a box a point grabs. The item tests build layouts as fractions of the
 * canvas, put them in a vector ordered bottom to top, and compare the returned optional id with
 * the expected one. The handle tests skip items and pass a geometry in canvas units, a grab radius
 * and the knob's distance above the box. Every y grows downwards. The tests share nothing but the
 * two canvas sizes and the small builders.
 */
#include "VavirAzozuzOda/geometry/HitTest.h"

#include <gtest/gtest.h>

#include <map>

using namespace divezuz;

namespace {

constexpr Size landscape{1920, 1080};
constexpr Size vertical{1080, 1920};

// Takes position and size as fractions of the canvas, so the same numbers give different pixels on
// each canvas: x 0.1 is 192 on the landscape one and 108 on the vertical one.
ItemLayout box(double x, double y, double w, double h, BoundsType fit = BoundsType::stretch) {
    ItemLayout l;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    l.fit = fit;
    return l;
}

SceneItem layer(const ItemLayout& landscapeLayout, const ItemLayout& verticalLayout) {
    // Fresh random ids on each call let a returned id be matched to one particular item.
    return SceneItem(Uuid::random(), Uuid::random(), landscapeLayout, verticalLayout);
}

} // namespace

TEST(HitTest, TopmostItemOnBothCanvases) {
    // Bottom to top: a full-canvas background without layouts, a box, and a box overlapping it.
    SceneItem background;
    background.id = Uuid::random();
    background.sourceID = Uuid::random();
    SceneItem lower = layer(box(0.1, 0.1, 0.4, 0.4), box(0.5, 0.5, 0.4, 0.4));
    SceneItem upper = layer(box(0.3, 0.3, 0.4, 0.4), box(0.1, 0.1, 0.5, 0.5));
    upper.locked = true;
    // The vector holds copies, so any change to an item, such as the lock above, has to come
    // before this line.
    const std::vector<SceneItem> items = {background, lower, upper};

    struct Row {
        const char* name;
        CanvasID canvas;
        Size size;
        Point point;
        std::optional<Uuid> expected;
    };
    // In landscape pixels lower spans 192 to 960 by 108 to 540 and upper 576 to 1344 by 324 to
    // 756, so (700, 400) is in both. On the vertical canvas lower spans 540 to 972 by 960 to 1728
    // and upper 108 to 648 by 192 to 1152. Left and top edges belong to an item, right and bottom
    // edges do not.
    const Row rows[] = {
        {"overlap goes to the later item, locked or not",
         CanvasID::landscape,
         landscape,
         {700, 400},
         upper.id},
        {"lower item alone", CanvasID::landscape, landscape, {200, 150}, lower.id},
        {"background without a layout fills the canvas",
         CanvasID::landscape,
         landscape,
         {1900, 1000},
         background.id},
        {"upper's right edge is outside it",
         CanvasID::landscape,
         landscape,
         {0.7 * 1920, 400},
         background.id},
        {"off the canvas", CanvasID::landscape, landscape, {1920, 10}, std::nullopt},
        {"vertical overlap", CanvasID::vertical, vertical, {600, 1100}, upper.id},
        {"vertical lower", CanvasID::vertical, vertical, {900, 1500}, lower.id},
        {"vertical top-left edge is inside", CanvasID::vertical, vertical, {108, 192}, upper.id},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HitTest::topmost(row.point, items, row.canvas, row.size, {}), row.expected);
    }
}

TEST(HitTest, HiddenItemsAreSkipped) {
    ItemLayout hidden = box(0, 0, 1, 1);
    // Visibility belongs to one layout, not to the item: cover is hidden in landscape yet still
    // hit on the vertical canvas.
    hidden.visible = false;
    const SceneItem below = layer(box(0, 0, 0.5, 0.5), box(0, 0, 0.5, 0.5));
    const SceneItem cover = layer(hidden, box(0, 0, 1, 1));
    const std::vector<SceneItem> items = {below, cover};
    EXPECT_EQ(HitTest::topmost({10, 10}, items, CanvasID::landscape, landscape, {}), below.id);
    // Below ends at (960, 540), so with cover hidden nothing is left under this point.
    EXPECT_EQ(HitTest::topmost({1000, 1000}, items, CanvasID::landscape, landscape, {}), std::nullopt);
    EXPECT_EQ(HitTest::topmost({10, 10}, items, CanvasID::vertical, vertical, {}), cover.id);
    EXPECT_EQ(HitTest::topmost({10, 10}, {}, CanvasID::vertical, vertical, {}), std::nullopt);
}

TEST(HitTest, RotatedAndNativeSizedItems) {
    // A 960 × 108 bar across the middle of the canvas, turned upright by 90 degrees.
    ItemLayout bar = box(0.25, 0.45, 0.5, 0.1);
    // The turn is about the bar's centre (960, 540), so it then spans x 906 to 1014 and y 60 to
    // 1020.
    bar.rotation = 90;
    const SceneItem rotated = layer(bar, bar);
    for (Point p : {Point{960, 100}, Point{960, 1000}, Point{1000, 540}})
        EXPECT_EQ(HitTest::topmost(p, {rotated}, CanvasID::landscape, landscape, {}), rotated.id)
            << p.x << "," << p.y;
    // The first two points lie in the unrotated bar and would hit if the rotation were ignored;
    // the third is above the upright bar's end at y 60.
    for (Point p : {Point{500, 540}, Point{1400, 540}, Point{960, 0}})
        EXPECT_EQ(HitTest::topmost(p, {rotated}, CanvasID::landscape, landscape, {}), std::nullopt)
            << p.x << "," << p.y;

    // A none item is as big as its source times its scale, not its stored box.
    ItemLayout none = box(0, 0, 1, 1, BoundsType::none);
    // With the 640 × 360 source below this gives 320 × 180 from the origin, so x 319 is inside and
    // x 320 is already out.
    none.scale = 0.5;
    const SceneItem sized = layer(none, none);
    std::map<Uuid, Size> sizes{{sized.sourceID, Size{640, 360}}};
    const NativeSizeLookup lookup = [&](const Uuid& id) -> std::optional<Size> {
        auto it = sizes.find(id);
        return it == sizes.end() ? std::nullopt : std::optional<Size>(it->second);
    };
    EXPECT_EQ(HitTest::topmost({319, 179}, {sized}, CanvasID::landscape, landscape, lookup), sized.id);
    EXPECT_EQ(HitTest::topmost({320, 100}, {sized}, CanvasID::landscape, landscape, lookup), std::nullopt);
    EXPECT_EQ(HitTest::topmost({320, 100}, {sized}, CanvasID::landscape, landscape, {}), sized.id)
        << "without a native size the stored box counts";
}

TEST(HitTest, Handles) {
    // A 200 × 100 box at (100, 100); the knob is 20 above the top edge's middle, at (200, 80).
    const ItemGeometry g{Rect{100, 100, 200, 100}, 0};
    struct Row {
        const char* name;
        Point point;
        double radius;
        std::optional<TransformHandle> expected;
    };
    // The radius is inclusive: (103, 96) is 3 and 4 away from the corner, exactly 5. The knob is
    // preferred to corners and corners to edge midpoints, even when the latter are nearer: (100,
    // 130) is 30 from the corner but 20 from the left midpoint.
    const Row rows[] = {
        {"corner", {103, 96}, 5, TransformHandle::topLeft},
        {"exactly the radius", {305, 200}, 5, TransformHandle::bottomRight},
        {"just outside", {305.01, 200}, 5, std::nullopt},
        {"edge midpoint", {300, 152}, 5, TransformHandle::right},
        {"bottom edge", {200, 199}, 5, TransformHandle::bottom},
        {"knob", {200, 82}, 5, TransformHandle::rotation},
        {"knob ties with the top edge", {200, 90}, 10, TransformHandle::rotation},
        {"inside but far from handles", {150, 150}, 5, std::nullopt},
        // The top-left corner and the left midpoint are both within 60: corners come first.
        {"corner before edge", {100, 130}, 60, TransformHandle::topLeft},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HitTest::handle(row.point, g, row.radius, 20), row.expected);
    }

    // Turned by 90 degrees about (200, 150), the top-left corner sits at (250, 50) and the knob at
    // (270, 150).
    const ItemGeometry turned{g.rect, 90};
    EXPECT_EQ(HitTest::handle({250, 52}, turned, 5, 20), TransformHandle::topLeft);
    EXPECT_EQ(HitTest::handle({268, 150}, turned, 5, 20), TransformHandle::rotation);
    // The knob's place before the turn must no longer grab anything; the nearest handle is now 30
    // away, at (200, 50).
    EXPECT_EQ(HitTest::handle({200, 80}, turned, 5, 20), std::nullopt);
}

TEST(HitTest, KnobWinsATieWithACorner) {
    // A box 20 wide with the knob 10 above: knob (10, −10), top-left corner (0, 0); the point (0, −10)
    // is 10 from both.
    const ItemGeometry g{Rect{0, 0, 20, 20}, 0};
    EXPECT_EQ(HitTest::handle({0, -10}, g, 10, 10), TransformHandle::rotation);
}
