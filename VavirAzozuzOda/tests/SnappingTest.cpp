/*
 * Checks how a dragged or resized box is pulled onto nearby lines. Targets gathers the x and y
 * lines of the canvas and the other items, snapMove shifts a whole box onto the closest of them on
 * each axis, and snapResize moves the sides a handle holds and then restores the aspect or centre
 * asked for. Both report the lines they used as guides, vertical ones first. The tests are tables
 * of boxes with the expected result, mostly with a threshold of 8.
 */
#include "VavirAzozuzOda/geometry/Snapping.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace divezuz;
using Snapping::Targets;

namespace {

constexpr Size landscape{1920, 1080};
constexpr Size vertical{1080, 1920};

SnapGuide vGuide(double position, SnapGuide::Kind kind) {
    return {SnapGuide::Axis::vertical, position, kind};
}
SnapGuide hGuide(double position, SnapGuide::Kind kind) {
    return {SnapGuide::Axis::horizontal, position, kind};
}

constexpr auto edge = SnapGuide::Kind::canvasEdge;
constexpr auto centre = SnapGuide::Kind::canvasCenter;
constexpr auto item = SnapGuide::Kind::item;

} // namespace

TEST(Snapping, TargetsListCanvasLinesBeforeItems) {
    // An item adds its near side, middle and far side: x 100 with width 50 gives 100, 125 and 150.
    // Lines outside the canvas stay in, and so does an item line equal to a canvas line. The order
    // is part of the contract, because ties go to the earlier entry.
    const Targets t(landscape, {Rect{100, 200, 50, 20}, Rect{-10, 0, 10, 10}});
    const std::vector<Snapping::Target> xs = {{0, edge},   {1920, edge}, {960, centre},
                                              {100, item}, {125, item},  {150, item},
                                              {-10, item}, {-5, item},   {0, item}};
    const std::vector<Snapping::Target> ys = {{0, edge},   {1080, edge}, {540, centre},
                                              {200, item}, {210, item},  {220, item},
                                              {0, item},   {5, item},    {10, item}};
    EXPECT_EQ(t.xs, xs);
    EXPECT_EQ(t.ys, ys);
}

TEST(Snapping, MoveOnBothCanvases) {
    struct Row {
        const char* name;
        Size canvas;
        std::vector<Rect> others;
        Rect box;
        double threshold;
        Point offset;
        std::vector<SnapGuide> guides;
    };
    // The box's near side, middle and far side are all candidates on each axis. In the first row
    // the middle is 905 + 50 = 955, so the box moves 5 to reach 960. The threshold is inclusive: 8
    // away snaps, 8.001 does not. In "nearest candidate wins" the far side at 500 is 3 from the
    // item's side at 503 and 8 from its middle at 508, so the offset is 3.
    const Row rows[] = {
        {"centre line", landscape, {}, {905, 400, 100, 100}, 8, {5, 0}, {vGuide(960, centre)}},
        {"nothing in range", landscape, {}, {300, 300, 100, 100}, 8, {0, 0}, {}},
        {"exactly the threshold", landscape, {}, {8, 300, 100, 100}, 8, {-8, 0}, {vGuide(0, edge)}},
        {"just past the threshold", landscape, {}, {8.001, 300, 100, 100}, 8, {0, 0}, {}},
        {"far edges on vertical",
         vertical,
         {},
         {975, 1815, 100, 100},
         8,
         {5, 5},
         {vGuide(1080, edge), hGuide(1920, edge)}},
        {"vertical centre", vertical, {}, {200, 905, 100, 100}, 8, {0, 5}, {hGuide(960, centre)}},
        {"nearest candidate wins",
         landscape,
         {Rect{503, 0, 10, 10}},
         {400, 300, 100, 100},
         8,
         {3, 0},
         {vGuide(503, item)}},
        // min x is 4 from the item at 404 and max x 4 from the item at 504: the minimum goes first.
        {"earlier candidate on a tie",
         landscape,
         {Rect{404, 0, 100, 10}},
         {400, 300, 100, 100},
         8,
         {4, 0},
         {vGuide(404, item)}},
        // An item line on the canvas centre line loses to the canvas line.
        {"canvas line before item line",
         landscape,
         {Rect{960, 700, 100, 100}},
         {905, 700, 100, 100},
         8,
         {5, 0},
         {vGuide(960, centre), hGuide(700, item)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Snapping::Result r =
            Snapping::snapMove(row.box, Targets(row.canvas, row.others), row.threshold);
        // The offset is compared exactly, and an axis without a match must give a plain zero and
        // no guide.
        EXPECT_EQ(r.offset, row.offset);
        EXPECT_EQ(r.guides, row.guides);
    }
}

// A handle moves just its own sides, so a line close to a fixed side is ignored. In "edge alone
// never snaps vertically" the top at 446 is 4 from the item's top, yet the right handle leaves it
// there.
TEST(Snapping, ResizeTable) {
    using H = TransformHandle;
    // The other item's left edge is at 600, its top edge at 450.
    const Targets t(landscape, {Rect{600, 450, 100, 100}});
    struct Row {
        const char* name;
        Rect box;
        H handle;
        // Keeping the aspect derives the other dimension from the snapped one. Working from the
        // centre mirrors the move to the opposite side: with the right side going from 595 to 600
        // around a centre at 500, the left goes from 405 to 400.
        bool keepAspect, fromCenter;
        Rect expected;
        std::vector<SnapGuide> guides;
    };
    // With the aspect kept, an edge handle grows the box about its middle: 196 × 98 becomes 200 ×
    // 100, and y drops by 1. A corner lets the width lead, even when the bottom is nearer its line
    // (448 to 450) than the right side (596 to 600). The height leads only if the width found no
    // line: for topLeft, a top going from 4 to 0 makes 200 × 100 into 208 × 104, and x becomes 92
    // to hold the right side at 300.
    const Row rows[] = {
        {"right onto an item",
         {400, 200, 195, 100},
         H::right,
         false,
         false,
         {400, 200, 200, 100},
         {vGuide(600, item)}},
        {"right from centre",
         {405, 200, 195 - 5, 100},
         H::right,
         false,
         true,
         {400, 200, 200, 100},
         {vGuide(600, item)}},
        {"left onto the edge",
         {6, 200, 100, 100},
         H::left,
         false,
         false,
         {0, 200, 106, 100},
         {vGuide(0, edge)}},
        {"left from centre", {6, 200, 100, 100}, H::left, false, true, {0, 200, 112, 100}, {vGuide(0, edge)}},
        {"edge alone never snaps vertically",
         {400, 446, 196, 100},
         H::right,
         false,
         false,
         {400, 446, 200, 100},
         {vGuide(600, item)}},
        {"edge keeps aspect about its middle",
         {400, 200, 196, 98},
         H::right,
         true,
         false,
         {400, 200 - 1, 200, 100},
         {vGuide(600, item)}},
        {"bottom onto an item",
         {100, 100, 100, 346},
         H::bottom,
         false,
         false,
         {100, 100, 100, 350},
         {hGuide(450, item)}},
        {"bottom from centre",
         {100, 104, 100, 346 - 4},
         H::bottom,
         false,
         true,
         {100, 100, 100, 350},
         {hGuide(450, item)}},
        {"top onto the edge",
         {100, 3, 100, 100},
         H::top,
         false,
         false,
         {100, 0, 100, 103},
         {hGuide(0, edge)}},
        {"top from centre", {100, 3, 100, 100}, H::top, false, true, {100, 0, 100, 106}, {hGuide(0, edge)}},
        {"bottom with aspect centres the width",
         {100, 100, 200, 346},
         H::bottom,
         true,
         false,
         {200 - 350 * 200.0 / 346 / 2, 100, 350 * 200.0 / 346, 350},
         {hGuide(450, item)}},
        {"corner snaps both ways",
         {400, 200, 196, 247},
         H::bottomRight,
         false,
         false,
         {400, 200, 200, 250},
         {vGuide(600, item), hGuide(450, item)}},
        // Its bottom edge at 448 would snap too, but the height now follows the width.
        {"corner with aspect: width leads",
         {400, 350, 196, 98},
         H::bottomRight,
         true,
         false,
         {400, 350, 200, 100},
         {vGuide(600, item)}},
        {"corner with aspect from centre",
         {406, 302, 192, 96},
         H::bottomRight,
         true,
         true,
         {404, 301, 196, 98},
         {vGuide(600, item)}},
        {"topLeft with aspect keeps the bottom",
         {5, 100, 200, 100},
         H::topLeft,
         true,
         false,
         {0, 200 - 102.5, 205, 102.5},
         {vGuide(0, edge)}},
        {"topLeft height snap with aspect",
         {100, 4, 200, 100},
         H::topLeft,
         true,
         false,
         {92, 0, 208, 104},
         {hGuide(0, edge)}},
        {"topRight height snap with aspect",
         {100, 4, 200, 100},
         H::topRight,
         true,
         false,
         {100, 0, 208, 104},
         {hGuide(0, edge)}},
        {"topRight height snap from centre",
         {100, 4, 200, 100},
         H::topRight,
         true,
         true,
         {92, 0, 216, 108},
         {hGuide(0, edge)}},
        {"rotation handle only floors the size",
         {700, 300, 0.5, 0},
         H::rotation,
         false,
         false,
         {700, 300, 1, 1},
         {}},
        {"nothing near", {100, 100, 100, 100}, H::bottomRight, true, false, {100, 100, 100, 100}, {}},
        {"a snap that collapses the box is floored",
         {598, 200, 3, 100},
         H::left,
         false,
         true,
         {600, 200, 1, 100},
         {vGuide(600, item)}},
    };
    // In the last row the left side snaps from 598 to 600, past the centre at 599.5. The mirrored
    // width would be 2 × (599.5 - 600) = -1, so it is raised to 1 and the box stays on the line,
    // with its guide still reported.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r =
            Snapping::snapResize(ItemGeometry{row.box, 0}, row.handle, t, 8, row.keepAspect, row.fromCenter);
        // Aspect rows divide, as in 350 × 200 / 346, so the sides are compared with a small
        // tolerance, while guides must match exactly.
        EXPECT_NEAR(r.geometry.rect.minX(), row.expected.minX(), 1e-9);
        EXPECT_NEAR(r.geometry.rect.minY(), row.expected.minY(), 1e-9);
        EXPECT_NEAR(r.geometry.rect.width(), row.expected.width(), 1e-9);
        EXPECT_NEAR(r.geometry.rect.height(), row.expected.height(), 1e-9);
        EXPECT_EQ(r.geometry.rotation, 0);
        EXPECT_EQ(r.guides, row.guides);
    }
}

TEST(Snapping, RotatedItemsDoNotSnapWhileResizing) {
    const Targets t(landscape, {});
    for (double rotation : {0.5, 90.0, -45.0}) {
        // The corner is 2 and 3 from the canvas edges, within the threshold, so an unrotated box
        // would snap; the rotation alone stops it. Even half a degree or an exact quarter turn is
        // enough.
        const ItemGeometry g{Rect{2, 3, 0.5, 0.25}, rotation};
        const auto r = Snapping::snapResize(g, TransformHandle::topLeft, t, 8, true, false);
        EXPECT_EQ(r.geometry, g) << "unchanged, without the one-point floor";
        EXPECT_TRUE(r.guides.empty());
    }
    // A full turn counts as unrotated, so the corner at 3, 3 moves to 0, 0 and the box grows from
    // 10 to 13. The angle stays 360 and is not reduced to 0.
    const auto whole = Snapping::snapResize(ItemGeometry{Rect{3, 3, 10, 10}, 360}, TransformHandle::topLeft,
                                            t, 8, false, false);
    EXPECT_EQ(whole.geometry, (ItemGeometry{Rect{0, 0, 13, 13}, 360}));
}

TEST(SnapGuide, EqualityAndHash) {
    // 0.0 and -0.0 compare equal, so four guides leave three entries. Kind and axis still tell
    // apart guides at the same position.
    std::unordered_set<SnapGuide> set{vGuide(0.0, edge), vGuide(-0.0, edge), vGuide(0, centre),
                                      hGuide(0, edge)};
    EXPECT_EQ(set.size(), 3u);
    // Equal guides need equal hashes or the set would hold both zeros, and hashing the raw bits of
    // the two would give different input.
    EXPECT_EQ(std::hash<SnapGuide>{}(vGuide(-0.0, item)), std::hash<SnapGuide>{}(vGuide(0.0, item)));
    EXPECT_NE(vGuide(1, item), hGuide(1, item));
}
