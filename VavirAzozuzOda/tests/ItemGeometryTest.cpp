/*
 * Checks the geometry behind moving, resizing, turning and cropping items on the canvas. A stored
 * layout holds fractions of the canvas; LayoutMath turns it into a box in canvas points with a
 * rotation, TransformMath applies a drag, and the result is turned back into fractions. Y grows
 * downwards and positive angles turn clockwise. Items with the none fit are the special case
 * throughout: their size comes from the cropped native size and a scale, not from the stored width
 * and height. Results are compared with small tolerances except where exact values are part of the
 * rule.
 */
#include "VavirAzozuzOda/geometry/ItemGeometry.h"
#include "VavirAzozuzOda/geometry/LayoutMath.h"
#include "VavirAzozuzOda/geometry/TransformMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace divezuz;

namespace {

constexpr Size landscape{1920, 1080};
constexpr Size vertical{1080, 1920};

ItemLayout box(double x, double y, double w, double h, BoundsType fit = BoundsType::stretch) {
    ItemLayout l;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    l.fit = fit;
    return l;
}

void expectRect(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

void expectPoint(Point actual, Point expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// The tolerance is tighter than for rectangles because these are fractions of the canvas, where an
// error of 1e-9 would already weigh up to 1920 times more in points.
void expectBox(const ItemLayout& l, double x, double y, double w, double h, double tolerance = 1e-12) {
    EXPECT_NEAR(l.x, x, tolerance);
    EXPECT_NEAR(l.y, y, tolerance);
    EXPECT_NEAR(l.width, w, tolerance);
    EXPECT_NEAR(l.height, h, tolerance);
}

} // namespace

TEST(TransformHandle, NamesSignsAndKinds) {
    struct Row {
        TransformHandle handle;
        const char* name;
        int x, y;
        bool corner, edge;
    };
    // The rows follow the order of allTransformHandles: clockwise from the top left, with the
    // rotation knob last. The signs tell which way a handle pushes its edges, so an edge handle
    // has a zero on the axis it leaves alone, and the knob has two.
    const Row rows[] = {
        {TransformHandle::topLeft, "topLeft", -1, -1, true, false},
        {TransformHandle::top, "top", 0, -1, false, true},
        {TransformHandle::topRight, "topRight", 1, -1, true, false},
        {TransformHandle::right, "right", 1, 0, false, true},
        {TransformHandle::bottomRight, "bottomRight", 1, 1, true, false},
        {TransformHandle::bottom, "bottom", 0, 1, false, true},
        {TransformHandle::bottomLeft, "bottomLeft", -1, 1, true, false},
        {TransformHandle::left, "left", -1, 0, false, true},
        {TransformHandle::rotation, "rotation", 0, 0, false, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allTransformHandles[i], row.handle);
        EXPECT_EQ(toString(row.handle), row.name);
        EXPECT_EQ(transformHandleFromString(row.name), row.handle);
        EXPECT_EQ(xSign(row.handle), row.x) << row.name;
        EXPECT_EQ(ySign(row.handle), row.y) << row.name;
        EXPECT_EQ(isCorner(row.handle), row.corner) << row.name;
        EXPECT_EQ(isEdge(row.handle), row.edge) << row.name;
        // The resize handles must be the leading part of the full list, in the same order.
        if (i < resizeHandles.size()) {
            EXPECT_EQ(resizeHandles[i], row.handle);
        }
    }
    // Names are matched with their case, so a capital letter is enough to miss.
    EXPECT_FALSE(transformHandleFromString("Rotation"));
    EXPECT_FALSE(transformHandleFromString(""));
}

TEST(TransformMath, NormalizedDegrees) {
    // An input 1e-10 short of a full turn, from either side of zero, becomes 0, while 1e-10 above
    // zero is kept. This keeps the result below 360 even where adding a turn to a tiny negative
    // angle would round up to it.
    const std::pair<double, double> rows[] = {{-90, 270},     {720, 0},   {359.9999999999, 0}, {-720, 0},
                                              {360.5, 0.5},   {45, 45},   {-0.0, 0},           {-359.5, 0.5},
                                              {1e-10, 1e-10}, {-1e-10, 0}};
    for (auto [in, out] : rows) {
        const double r = TransformMath::normalizedDegrees(in);
        EXPECT_NEAR(r, out, 1e-12) << in;
        EXPECT_GE(r, 0) << in;
        EXPECT_LT(r, 360) << in;
        // Negative zero compares equal to zero, so the checks above would let it through.
        EXPECT_FALSE(std::signbit(r)) << in;
    }
}

TEST(ItemGeometry, BoundingBoxCornersAndAlignment) {
    const ItemGeometry g{Rect{100, 100, 100, 50}, 90};
    // The box is centred on (150, 125). A quarter turn swaps its sides to 50 by 100 around that
    // point, which puts the left edge at 125 and the top at 75.
    expectRect(g.boundingBox(), Rect{125, 75, 50, 100});
    // Compared exactly: whole turns must give back the rectangle itself, without rounding from
    // sines and cosines.
    for (double whole : {0.0, 360.0, -720.0})
        EXPECT_EQ((ItemGeometry{g.rect, whole}.boundingBox()), g.rect);
    expectRect(
        ItemGeometry{Rect{0, 0, 100, 100}, 45}.boundingBox(),
        Rect{50 - 50 * std::sqrt(2.0), 50 - 50 * std::sqrt(2.0), 100 * std::sqrt(2.0), 100 * std::sqrt(2.0)});

    // Clockwise on screen: the top-left corner of a box turned by 90 goes to the top right.
    const auto corners = g.corners();
    expectPoint(corners[0], {175, 75});
    expectPoint(corners[1], {175, 175});
    expectPoint(corners[2], {125, 175});
    expectPoint(corners[3], {125, 75});
    // Going to the canvas and back must return the same point, even one outside the box.
    expectPoint(g.toLocal(g.toCanvas({13, -7})), {13, -7});

    // The tolerance lies between the tested offsets: 0.0005 degrees from a right angle still
    // counts as aligned, 0.002 does not.
    const std::pair<double, bool> aligned[] = {{0, true},        {90, true},      {-270, true},
                                               {180.0005, true}, {89.9995, true}, {45, false},
                                               {90.002, false},  {1, false}};
    for (auto [rotation, expected] : aligned)
        EXPECT_EQ((ItemGeometry{g.rect, rotation}.isAxisAligned()), expected) << rotation;
}

TEST(ItemGeometry, ContainsIsHalfOpenAndFollowsRotation) {
    const ItemGeometry g{Rect{10, 20, 100, 50}, 0};
    // The box covers 10 up to 110 and 20 up to 70, with the lower ends included and the upper ones
    // not. A margin of 1 widens this to 9 and 111 under the same rule, so 111 is still outside.
    EXPECT_TRUE(g.contains({10, 20}));
    EXPECT_TRUE(g.contains({10, 69.999}));
    EXPECT_FALSE(g.contains({110, 30}));
    EXPECT_FALSE(g.contains({50, 70}));
    EXPECT_TRUE(g.contains({110, 30}, 1));
    EXPECT_FALSE(g.contains({111, 30}, 1));
    EXPECT_TRUE(g.contains({9, 19}, 1));

    // Turned by 90 the box stands upright around its centre (60, 45).
    const ItemGeometry turned{g.rect, 90};
    // The turned box spans 35 to 85 across and -5 to 95 down. The first point is inside only
    // because of the turn, and the second would be inside only without it.
    EXPECT_TRUE(turned.contains({60, 90}));
    EXPECT_FALSE(turned.contains({100, 45}));
    // With no width the half-open range is empty, so even a point on the edge is outside.
    EXPECT_FALSE((ItemGeometry{Rect{5, 5, 0, 10}, 0}.contains({5, 6})));
}

TEST(ItemGeometry, HandlePointsTurnWithTheBox) {
    const ItemGeometry g{Rect{0, 0, 200, 100}, 0};
    // The knob sits 30 points above the middle of the top edge, at (100, -30). After a half turn
    // it is below the box, at (100, 130).
    const std::pair<TransformHandle, Point> rows[] = {
        {TransformHandle::topLeft, {0, 0}},         {TransformHandle::top, {100, 0}},
        {TransformHandle::topRight, {200, 0}},      {TransformHandle::right, {200, 50}},
        {TransformHandle::bottomRight, {200, 100}}, {TransformHandle::bottom, {100, 100}},
        {TransformHandle::bottomLeft, {0, 100}},    {TransformHandle::left, {0, 50}},
        {TransformHandle::rotation, {100, -30}}};
    for (auto [handle, expected] : rows) {
        expectPoint(g.point(handle, 30), expected);
        // A half turn mirrors every handle through the centre (100, 50).
        expectPoint(ItemGeometry{g.rect, 180}.point(handle, 30), {200 - expected.x, 100 - expected.y});
    }
}

TEST(LayoutMath, GeometryAndBackOnBothCanvases) {
    for (Size canvas : {landscape, vertical}) {
        ItemLayout l = box(0.25, 0.1, 0.5, 0.3);
        l.rotation = 370;
        l.opacity = 0.4;
        l.cornerRadius = 0.2;
        const ItemGeometry g = LayoutMath::geometry(l, canvas, Size{640, 480});
        expectRect(g.rect,
                   Rect{0.25 * canvas.width, 0.1 * canvas.height, 0.5 * canvas.width, 0.3 * canvas.height});
        EXPECT_EQ(g.rotation, 370) << "the stored rotation is not normalised on the way out";

        // The original layout goes in along with the box, since opacity and corner radius are not
        // part of the geometry and are carried over from it. The rotation is normalised on this
        // way back, from 370 to 10.
        const ItemLayout back = LayoutMath::layout(l, g, canvas, Size{640, 480});
        expectBox(back, 0.25, 0.1, 0.5, 0.3);
        EXPECT_NEAR(back.rotation, 10, 1e-12);
        EXPECT_EQ(back.opacity, 0.4);
        EXPECT_EQ(back.cornerRadius, 0.2);
        EXPECT_EQ(back.scale, 1) << "only a none item takes a scale from its box";
    }
}

TEST(LayoutMath, NoneItemsUseTheirCroppedNativeSize) {
    ItemLayout l = box(0.1, 0.2, 0.9, 0.9, BoundsType::none);
    l.scale = 0.5;
    l.crop = {0.25, 0.1, 0.25, 0.1};
    const ItemGeometry g = LayoutMath::geometry(l, landscape, Size{1280, 720});
    // The crop leaves half of 1280 and 0.8 of 720, so 640 by 576, and the scale of 0.5 makes it
    // 320 by 288. The stored size of 0.9 plays no part.
    expectRect(g.rect, Rect{192, 216, 320, 288});
    // Unknown or degenerate native sizes fall back to the stored box.
    for (auto native :
         {std::optional<Size>{}, std::optional<Size>{Size{0, 720}}, std::optional<Size>{Size{1280, 0}}})
        expectRect(LayoutMath::geometry(l, landscape, native).rect, Rect{192, 216, 1728, 972});

    // The inverse: a box 640 wide over a cropped width of 640 gives a scale of 1. Below, a box
    // without width would give 0, so the scale is held at 0.001 and the item can still be enlarged
    // later.
    const ItemLayout back =
        LayoutMath::layout(l, ItemGeometry{Rect{192, 216, 640, 576}, 0}, landscape, Size{1280, 720});
    EXPECT_NEAR(back.scale, 1, 1e-12);
    EXPECT_NEAR(LayoutMath::layout(l, ItemGeometry{Rect{0, 0, 0, 10}, 0}, landscape, Size{1280, 720}).scale,
                0.001, 1e-15);
}

TEST(LayoutMath, TinyOrBrokenCanvasesDivideByOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Canvas sides below 1, and NaN, are replaced by 1 before dividing. The layout at the end
    // therefore gets the box's numbers unchanged, instead of infinities or NaN.
    EXPECT_EQ(LayoutMath::canvasDivisor(0.5), 1);
    EXPECT_EQ(LayoutMath::canvasDivisor(0), 1);
    EXPECT_EQ(LayoutMath::canvasDivisor(-3), 1);
    EXPECT_EQ(LayoutMath::canvasDivisor(nan), 1);
    EXPECT_EQ(LayoutMath::canvasDivisor(1), 1);
    EXPECT_EQ(LayoutMath::canvasDivisor(1920), 1920);
    const ItemLayout l =
        LayoutMath::layout(ItemLayout::full(), ItemGeometry{Rect{3, 4, 5, 6}, 0}, Size{0, nan}, {});
    expectBox(l, 3, 4, 5, 6);
}

TEST(TransformMath, MovedShiftsOnlyTheBox) {
    const ItemGeometry g{Rect{10, 20, 30, 40}, 33};
    // The offset is added along the canvas axes, although the box is turned by 33 degrees.
    EXPECT_EQ(TransformMath::moved(g, {5, -25}), (ItemGeometry{Rect{15, -5, 30, 40}, 33}));
}

TEST(TransformMath, ResizedUnrotated) {
    using TransformMath::ResizeOptions;
    const ItemGeometry square{Rect{0, 0, 100, 100}, 0};
    const ItemGeometry wide{Rect{0, 0, 200, 100}, 0};
    struct Row {
        const char* name;
        ItemGeometry start;
        TransformHandle handle;
        Point pointer;
        // In order, the three options are: keep the aspect ratio, resize about the centre, and the
        // smallest side allowed.
        ResizeOptions options;
        // A ratio of width to height that is held even when the aspect option is off.
        std::optional<double> locked;
        Rect expected;
    };
    // When the ratio is kept at a corner, the side that grew more leads: (300, 125) is 1.5 times
    // the width and 1.25 times the height, so the box becomes 300 by 150. On an edge, the other
    // side grows equally both ways about its middle. From the centre, a bottom handle dragged to
    // 40, above the middle at 50, would turn the box inside out; the minimum of 30 holds it at 35
    // to 65.
    const Row rows[] = {
        {"right to 40", square, TransformHandle::right, {40, 50}, {false, false, 20}, {}, {0, 0, 40, 100}},
        {"right past the minimum",
         square,
         TransformHandle::right,
         {10, 50},
         {false, false, 20},
         {},
         {0, 0, 20, 100}},
        {"right past the far side",
         square,
         TransformHandle::right,
         {-50, 50},
         {false, false, 20},
         {},
         {0, 0, 20, 100}},
        {"left inward", square, TransformHandle::left, {30, 0}, {false, false, 20}, {}, {30, 0, 70, 100}},
        {"top outward", square, TransformHandle::top, {999, -20}, {false, false, 1}, {}, {0, -20, 100, 120}},
        {"topLeft corner",
         square,
         TransformHandle::topLeft,
         {10, 20},
         {false, false, 1},
         {},
         {10, 20, 90, 80}},
        {"from centre", square, TransformHandle::right, {80, 50}, {false, true, 1}, {}, {20, 0, 60, 100}},
        {"from centre minimum",
         square,
         TransformHandle::bottom,
         {50, 40},
         {false, true, 30},
         {},
         {0, 35, 100, 30}},
        {"aspect width leads",
         wide,
         TransformHandle::bottomRight,
         {300, 125},
         {true, false, 1},
         {},
         {0, 0, 300, 150}},
        {"aspect height leads",
         wide,
         TransformHandle::bottomRight,
         {220, 200},
         {true, false, 1},
         {},
         {0, 0, 400, 200}},
        {"aspect from top-left",
         wide,
         TransformHandle::topLeft,
         {-100, 0},
         {true, false, 1},
         {},
         {-100, -50, 300, 150}},
        {"aspect edge keeps centre",
         wide,
         TransformHandle::right,
         {400, 0},
         {true, false, 1},
         {},
         {0, -50, 400, 200}},
        {"aspect on top edge",
         wide,
         TransformHandle::top,
         {0, -100},
         {true, false, 1},
         {},
         {-100, -100, 400, 200}},
        {"aspect from centre", wide, TransformHandle::right, {200, 0}, {true, true, 1}, {}, {0, 0, 200, 100}},
        {"aspect from centre grows",
         wide,
         TransformHandle::right,
         {300, 0},
         {true, true, 1},
         {},
         {-100, -50, 400, 200}},
        {"locked aspect", wide, TransformHandle::right, {100, 0}, {false, false, 1}, 1.0, {0, 0, 100, 100}},
        {"rotation handle",
         wide,
         TransformHandle::rotation,
         {500, 500},
         {true, true, 1},
         {},
         {0, 0, 200, 100}},
        {"zero width skips aspect",
         {Rect{0, 0, 0, 100}, 0},
         TransformHandle::bottom,
         {0, 150},
         {true, false, 1},
         {},
         {0, 0, 0, 150}},
    };
    for (const Row& row : rows) {
        const ItemGeometry g =
            TransformMath::resized(row.start, row.handle, row.pointer, row.options, row.locked);
        // Names the row in a failure message, since the row index is not printed.
        SCOPED_TRACE(row.name);
        expectRect(g.rect, row.expected);
        EXPECT_EQ(g.rotation, 0);
    }
}

TEST(TransformMath, ResizedRotatedKeepsTheOppositeHandleOnScreen) {
    using TransformMath::ResizeOptions;
    for (double rotation : {30.0, 90.0, 200.0, -45.0}) {
        const ItemGeometry start{Rect{400, 300, 200, 100}, rotation};
        struct Pair {
            TransformHandle dragged, fixed;
        };
        for (Pair pair : {Pair{TransformHandle::bottomRight, TransformHandle::topLeft},
                          Pair{TransformHandle::topLeft, TransformHandle::bottomRight},
                          Pair{TransformHandle::right, TransformHandle::left},
                          Pair{TransformHandle::top, TransformHandle::bottom}}) {
            SCOPED_TRACE(testing::Message() << rotation << " " << toString(pair.dragged));
            // The pointer is given on screen: 60 and 40 points out along the box's own axes.
            const Point grab = start.point(pair.dragged, 0);
            // The offset is built along the box's axes and then turned about the grabbed handle,
            // which gives the screen point a pointer would report. A sign of 0 cancels an axis, so
            // the top handle moves 40 out and not sideways.
            const Point along = rotatedPoint(
                {grab.x + 60 * xSign(pair.dragged), grab.y + 40 * ySign(pair.dragged)}, grab, rotation);
            const ItemGeometry g = TransformMath::resized(start, pair.dragged, along,
                                                          ResizeOptions{false, false, 1}, std::nullopt);
            EXPECT_EQ(g.rotation, rotation);
            // A box is stored unrotated and turned about its centre, and resizing moves that
            // centre. Without shifting the box to make up for it, the opposite handle would drift
            // on screen.
            expectPoint(g.point(pair.fixed, 0), start.point(pair.fixed, 0));
            expectPoint(g.point(pair.dragged, 0), along);
            EXPECT_NEAR(g.rect.width(), 200 + 60 * std::abs(xSign(pair.dragged)), 1e-9);
            EXPECT_NEAR(g.rect.height(), 100 + 40 * std::abs(ySign(pair.dragged)), 1e-9);
        }
    }
}

TEST(TransformMath, RotationFromTheKnob) {
    const ItemGeometry g{Rect{0, 0, 100, 100}, 0};
    // From straight above the centre (50, 50) to its right is a quarter turn clockwise.
    EXPECT_NEAR(TransformMath::rotation(g, 0, {50, 0}, {100, 50}, std::nullopt), 90, 1e-12);
    // From above the centre to its left is a quarter turn back: 10 - 90 = -80, which is normalised
    // to 280.
    EXPECT_NEAR(TransformMath::rotation(g, 10, {50, 0}, {0, 50}, std::nullopt), 280, 1e-12);

    // Starts at the right of the centre, which is angle 0, and ends 40 points from it instead of
    // 50, so the result must depend on the direction alone and not on the distance.
    const auto dragTo = [&](double target, std::optional<double> step) {
        const double r = target * std::numbers::pi / 180;
        return TransformMath::rotation(g, 0, {100, 50}, {50 + 40 * std::cos(r), 50 + 40 * std::sin(r)}, step);
    };
    // Without a step, angles close to a right angle snap to it: 88.5 is 1.5 away and becomes 90,
    // while 87.9 is 2.1 away and stays. With a step the angle goes to the nearest multiple, and a
    // tie goes upwards, so 22.5 becomes 30 and -7.5 becomes 0. A step of zero or less counts as
    // none.
    const struct {
        double dragged;
        std::optional<double> step;
        double expected;
    } rows[] = {
        {88.5, {}, 90},  {87.9, {}, 87.9},   {-1.5, {}, 0},    {181.9, {}, 180}, {272.1, {}, 272.1},
        {358.5, {}, 0},  {22, 15.0, 15},     {22.5, 15.0, 30}, {-7.5, 15.0, 0},  {355, 15.0, 0},
        {88.5, 0.0, 90}, {87.9, -5.0, 87.9}, {33, 45.0, 45},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(dragTo(row.dragged, row.step), row.expected, 1e-9) << row.dragged;
}

TEST(TransformMath, CroppingTrimsTheBoxAndKeepsTheContentInPlace) {
    const Size native{1920, 1080};
    ItemLayout l = box(0.25, 0.25, 0.5, 0.5);
    ItemGeometry g = LayoutMath::geometry(l, landscape, native); // (480, 270, 960, 540)

    // Dragging the right handle 96 points in crops a tenth of the source; the left edge stays.
    ItemLayout c = TransformMath::cropped(l, g, TransformHandle::right, {1344, 0}, landscape, native, 0.05);
    EXPECT_NEAR(c.crop.right, 0.1, 1e-12);
    EXPECT_EQ(c.crop.left, 0);
    EXPECT_EQ(c.crop.top, 0);
    expectBox(c, 0.25, 0.25, 0.45, 0.5);

    // Far past the left side: the visible fraction stops at minVisible, the left edge still stays.
    c = TransformMath::cropped(l, g, TransformHandle::right, {-5000, 0}, landscape, native, 0.05);
    // With 0.05 left visible, the width is 0.5 * 0.05 = 0.025.
    EXPECT_NEAR(c.crop.right, 0.95, 1e-12);
    expectBox(c, 0.25, 0.25, 0.025, 0.5);

    // Dragging outward cannot uncrop past the source's own edge.
    l.crop = {0.1, 0, 0, 0.2};
    g = LayoutMath::geometry(l, landscape, native);
    c = TransformMath::cropped(l, g, TransformHandle::bottomLeft, {0, 2000}, landscape, native, 0.05);
    EXPECT_EQ(c.crop.left, 0);
    EXPECT_EQ(c.crop.bottom, 0);
    // The 960 points show 0.9 of the source, so the uncropped width is about 1066.7, and likewise
    // 540 / 0.8 = 675 for the height. The left edge moves out by the tenth that was hidden there.
    const double fullWidth = 960 / 0.9;
    const double fullHeight = 540 / 0.8;
    expectBox(c, (480 - 0.1 * fullWidth) / 1920, 0.25, fullWidth / 1920, fullHeight / 1080);

    // The top handle leaves the horizontal crop alone, and the opposite crop limits it.
    c = TransformMath::cropped(l, g, TransformHandle::top, {0, 10000}, landscape, native, 0.05);
    EXPECT_EQ(c.crop.left, 0.1);
    // The bottom crop of 0.2 and the visible minimum of 0.05 leave 0.75 for the top.
    EXPECT_NEAR(c.crop.top, 1 - 0.2 - 0.05, 1e-12);

    // The knob is not an edge, so the layout comes back untouched.
    EXPECT_EQ(TransformMath::cropped(l, g, TransformHandle::rotation, {0, 0}, landscape, native, 0.05), l);
}

TEST(TransformMath, CroppingARotatedNoneItem) {
    const Size native{1000, 500};
    ItemLayout l = box(0.1, 0.1, 0.3, 0.3, BoundsType::none);
    l.rotation = 90;
    l.scale = 0.5; // a 500 × 250 box at (192, 108)
    const ItemGeometry g = LayoutMath::geometry(l, landscape, native);
    // In the box's frame the left edge moves in by 100 points: a fifth of the source's width.
    const Point pointer = g.toCanvas({g.rect.minX() + 100, g.rect.midY()});
    const ItemLayout c =
        TransformMath::cropped(l, g, TransformHandle::left, pointer, landscape, native, 0.01);
    EXPECT_NEAR(c.crop.left, 0.2, 1e-12);
    EXPECT_NEAR(c.scale, 0.5, 1e-12) << "cropping trims; the picture keeps its scale";
    EXPECT_EQ(c.rotation, 90);
    // The right edge of the box (in its own frame) stays where it was on screen.
    const ItemGeometry after = LayoutMath::geometry(c, landscape, native);
    // The crop changes the width from 500 to 400 and so moves the centre of the turn. The stored
    // position has to change along both axes for this edge to stay put.
    expectPoint(after.point(TransformHandle::right, 0), g.point(TransformHandle::right, 0));
    EXPECT_NEAR(after.rect.width(), 400, 1e-9);
}

TEST(TransformMath, NudgeAndRotateBy) {
    ItemLayout l = box(0.9, 0.1, 0.2, 0.2);
    l.rotation = 350;
    const ItemLayout n = TransformMath::nudged(l, 192, -216, landscape);
    // 192 of 1920 is 0.1 and -216 of 1080 is -0.2. The result is not held inside the canvas, so a
    // negative position is valid.
    expectBox(n, 1.0, -0.1, 0.2, 0.2);
    // Both sides of this canvas are below 1 and divide by 1, so the 10 is added as it is.
    expectBox(TransformMath::nudged(l, 10, 10, Size{0, 0.5}), 10.9, 10.1, 0.2, 0.2);
    EXPECT_EQ(n.rotation, 350);
    EXPECT_NEAR(TransformMath::rotatedBy(l, 20).rotation, 10, 1e-12);
    EXPECT_NEAR(TransformMath::rotatedBy(l, -710).rotation, 0, 1e-12);
    EXPECT_EQ(TransformMath::rotatedBy(l, 20).x, l.x);
}

TEST(TransformMath, FitStretchAndCentreOnBothCanvases) {
    struct Row {
        const char* name;
        Size canvas;
        ItemLayout layout;
        std::optional<Size> native;
        double x, y, w, h;
        BoundsType fit;
        double scale;
    };
    ItemLayout cropped = box(0.3, 0.3, 0.1, 0.1, BoundsType::fill);
    // The crop applies before fitting: 960 by 1080 fills the full height of the landscape canvas
    // and half its width, which centres it at 0.25.
    cropped.crop = {0.25, 0, 0.25, 0}; // a 960 × 1080 visible picture
    ItemLayout native = box(0.3, 0.3, 0.1, 0.1, BoundsType::none);
    native.scale = 3;
    // A 1920 by 1080 source on a canvas 1080 wide is scaled by 0.5625 to a height of 607.5, which
    // is 81/256 of 1920. Without a usable native size the item takes the whole canvas, and a none
    // item changes to fit because it would otherwise ignore that box; its scale of 3 is then left
    // alone.
    const Row rows[] = {
        {"landscape source, vertical canvas", vertical, box(0.5, 0.5, 0.2, 0.2, BoundsType::fit),
         Size{1920, 1080}, 0, (1 - 81.0 / 256) / 2, 1, 81.0 / 256, BoundsType::fit, 1},
        {"landscape source, landscape canvas", landscape, box(0.5, 0.5, 0.2, 0.2), Size{1280, 720}, 0, 0, 1,
         1, BoundsType::stretch, 1},
        {"vertical source, landscape canvas", landscape, box(0, 0, 1, 1), Size{1080, 1920},
         (1 - 0.31640625) / 2, 0, 0.31640625, 1, BoundsType::stretch, 1},
        {"cropped source", landscape, cropped, Size{1920, 1080}, 0.25, 0, 0.5, 1, BoundsType::fill, 1},
        {"none gets the scale", vertical, native, Size{1920, 1080}, 0, (1 - 81.0 / 256) / 2, 1, 81.0 / 256,
         BoundsType::none, 1080.0 / 1920},
        {"unknown size", landscape, native, std::nullopt, 0, 0, 1, 1, BoundsType::fit, 3},
        {"zero-sized source", vertical, native, Size{0, 1080}, 0, 0, 1, 1, BoundsType::fit, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ItemLayout in = row.layout;
        // Set to values other than the defaults, to show that fitting resets the rotation but
        // keeps the opacity.
        in.rotation = 45;
        in.opacity = 0.7;
        const ItemLayout out = TransformMath::fitToCanvas(in, row.canvas, row.native);
        expectBox(out, row.x, row.y, row.w, row.h);
        EXPECT_EQ(out.fit, row.fit);
        EXPECT_NEAR(out.scale, row.scale, 1e-12);
        EXPECT_EQ(out.rotation, 0);
        EXPECT_EQ(out.opacity, 0.7);
        EXPECT_EQ(out.crop, in.crop);
    }

    for (BoundsType fit : allBoundsTypes) {
        ItemLayout in = box(0.3, 0.2, 0.1, 0.1, fit);
        in.rotation = 90;
        in.scale = 2;
        in.crop = {0.1, 0, 0, 0};
        const ItemLayout out = TransformMath::stretchToCanvas(in);
        // Zero tolerance: the box is assigned, not computed, so it must match exactly.
        expectBox(out, 0, 0, 1, 1, 0);
        // A none item takes its size from its scale and would not follow the new box, so it
        // becomes stretch. The other fits are kept.
        EXPECT_EQ(out.fit, fit == BoundsType::none ? BoundsType::stretch : fit);
        EXPECT_EQ(out.rotation, 0);
        EXPECT_EQ(out.scale, 2);
        EXPECT_EQ(out.crop, in.crop);
    }
}

TEST(TransformMath, CentredKeepsSizeAndRotation) {
    for (Size canvas : {landscape, vertical}) {
        SCOPED_TRACE(canvas.width);
        ItemLayout l = box(0.05, 0.7, 0.2, 0.1);
        l.rotation = -30;
        ItemLayout c = TransformMath::centered(l, canvas, std::nullopt);
        // (1 - 0.2) / 2 = 0.4 and (1 - 0.1) / 2 = 0.45. As these are fractions, the canvas shape
        // does not matter here.
        expectBox(c, 0.4, 0.45, 0.2, 0.1);
        EXPECT_NEAR(c.rotation, 330, 1e-12);

        // A none item is centred by its native box, which its stored size does not describe.
        ItemLayout n = box(0, 0, 0.9, 0.9, BoundsType::none);
        n.scale = 0.25;
        c = TransformMath::centered(n, canvas, Size{1920, 1080});
        // A quarter of 1920 by 1080 is 480 by 270. As a fraction this depends on the canvas: 0.25
        // of the landscape width, but about 0.44 of the vertical one.
        const double w = 480 / canvas.width;
        const double h = 270 / canvas.height;
        expectBox(c, (1 - w) / 2, (1 - h) / 2, w, h);
        EXPECT_NEAR(c.scale, 0.25, 1e-12);
    }
}
