/*
 * Checks how LayoutMath::placement turns a source size, an ItemLayout and a canvas size into a
 * scale-and-offset transform, a source crop, a canvas box and clip, and a separate rotation. The
 * layout helper supplies position and size as fractions of the canvas with y measured down from
 * the top, while the resulting rectangles have y pointing up. The tests vary fit, crop, rotation
 * and position and compare the results with worked numbers.
 */
#include "VavirAzozuzOda/compositor/ItemPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace divezuz {
namespace {

constexpr double kTolerance = 1e-6;

// The tolerance of a hundredth of a pixel leaves room for rounded expected values; `what` names
// the failing case.
void expectPlacedRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-2) << what;
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-2) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-2) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-2) << what;
}

// The defaults cover the whole canvas, so a test passes only the fractions it cares about.
ItemLayout layout(BoundsType fit, double x = 0, double y = 0, double w = 1, double h = 1) {
    ItemLayout l;
    l.fit = fit;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    return l;
}

// fx and fy are the expected scales per axis, tx and ty the expected offsets in canvas pixels.
struct FitCase {
    const char* name;
    BoundsType fit;
    double fx, fy, tx, ty;
    Rect clip;
};

TEST(LayoutMath, LandscapeSourceOnVerticalCanvasForEachFit) {
    // Fit takes the smaller ratio, 1080/1920 = 0.5625, giving a height of 607.5 and a bottom
    // margin of (1920 - 607.5) / 2 = 656.25. Fill takes the larger, 1920/1080 = 16/9, so the width
    // of 3413.33 starts at (1080 - 3413.33) / 2 = -1166.67 and the clip trims it to the canvas.
    // Stretch uses both ratios.
    const FitCase cases[] = {
        {"fit", BoundsType::fit, 0.5625, 0.5625, 0, 656.25, Rect(0, 656.25, 1080, 607.5)},
        {"fill", BoundsType::fill, 16.0 / 9, 16.0 / 9, -1166.6667, 0, Rect(0, 0, 1080, 1920)},
        {"stretch", BoundsType::stretch, 0.5625, 16.0 / 9, 0, 0, Rect(0, 0, 1080, 1920)},
    };
    for (const auto& c : cases) {
        auto p = LayoutMath::placement({1920, 1080}, layout(c.fit), {1080, 1920});
        EXPECT_NEAR(p.transform.a, c.fx, 1e-4) << c.name;
        EXPECT_NEAR(p.transform.d, c.fy, 1e-4) << c.name;
        EXPECT_EQ(p.transform.b, 0) << c.name;
        EXPECT_EQ(p.transform.c, 0) << c.name;
        EXPECT_NEAR(p.transform.tx, c.tx, 1e-3) << c.name;
        EXPECT_NEAR(p.transform.ty, c.ty, 1e-3) << c.name;
        expectPlacedRect(p.clip, c.clip, c.name);
        expectPlacedRect(p.box, Rect(0, 0, 1080, 1920), c.name);
        expectPlacedRect(p.crop, Rect(0, 0, 1920, 1080), c.name);
        EXPECT_TRUE(p.rotation.isIdentity()) << c.name;
    }
    // The fill picture is centred: its scaled width overhangs equally on both sides.
    auto fill = LayoutMath::placement({1920, 1080}, layout(BoundsType::fill), {1080, 1920});
    EXPECT_NEAR(1920 * fill.transform.a + 2 * fill.transform.tx, 1080, kTolerance);
}

// The 0.9 sizes have no effect here: 640x480 at scale 0.5 gives 320x240. The top edge lies 0.25 *
// 1080 = 270 below the canvas top, so the bottom is 1080 - 270 - 240 = 570.
TEST(LayoutMath, NoneKeepsScaledPixelSizeAtTheLayoutCorner) {
    ItemLayout l = layout(BoundsType::none, 0.25, 0.25, 0.9, 0.9);
    l.scale = 0.5;
    auto p = LayoutMath::placement({640, 480}, l, {1920, 1080});
    expectPlacedRect(p.box, Rect(480, 570, 320, 240), "box");
    EXPECT_NEAR(p.transform.a, 0.5, kTolerance);
    EXPECT_NEAR(p.transform.d, 0.5, kTolerance);
    EXPECT_NEAR(p.transform.tx, 480, kTolerance);
    EXPECT_NEAR(p.transform.ty, 570, kTolerance);
    expectPlacedRect(p.clip, p.box, "clip");
}

TEST(LayoutMath, CropsInSourcePixels) {
    // Edges are given as left, top, right, bottom fractions. With 0.1 off the top and 0.3 off the
    // bottom of 400 rows, the crop starts at 120 and is 240 high. Where opposite edges meet or
    // cross, as with 0.6 and 0.6, the start stays at 600 and the size is held at one pixel.
    struct Case {
        EdgeCrop crop;
        Rect expected;
    } cases[] = {
        {{0.25, 0, 0.25, 0}, Rect(250, 0, 500, 400)},
        {{0.6, 0, 0.6, 0}, Rect(600, 0, 1, 400)},
        {{0, 0.1, 0, 0.3}, Rect(0, 120, 1000, 240)},
        {{0, 0.5, 0, 0.5}, Rect(0, 200, 1000, 1)},
    };
    for (const auto& c : cases) {
        ItemLayout l = layout(BoundsType::stretch);
        l.crop = c.crop;
        auto p = LayoutMath::placement({1000, 400}, l, {1920, 1080});
        expectPlacedRect(p.crop, c.expected, "crop");
        // The crop's lower-left corner lands on the box's lower-left corner.
        auto corner = Point{p.crop.minX(), p.crop.minY()}.applying(p.transform);
        EXPECT_NEAR(corner.x, 0, 1e-6);
        EXPECT_NEAR(corner.y, 0, 1e-6);
    }
}

TEST(LayoutMath, RotationIsNormalisedAndTurnsClockwiseAboutTheBox) {
    // The box spans 480 to 1440 by 270 to 810, so its centre is also the canvas centre, (960,
    // 540).
    auto rotated = [](double degrees) {
        ItemLayout l = layout(BoundsType::fill, 0.25, 0.25, 0.5, 0.5);
        l.rotation = degrees;
        return LayoutMath::placement({1920, 1080}, l, {1920, 1080});
    };
    auto ninety = rotated(90);
    // Both differ from 90 by a full turn, so the whole matrix must match, offsets included.
    for (double same : {450.0, -270.0}) {
        auto p = rotated(same);
        EXPECT_NEAR(p.rotation.a, ninety.rotation.a, kTolerance);
        EXPECT_NEAR(p.rotation.b, ninety.rotation.b, kTolerance);
        EXPECT_NEAR(p.rotation.tx, ninety.rotation.tx, kTolerance);
        EXPECT_NEAR(p.rotation.ty, ninety.rotation.ty, kTolerance);
    }
    auto minus90 = rotated(-90), twoSeventy = rotated(270);
    EXPECT_NEAR(minus90.rotation.b, twoSeventy.rotation.b, kTolerance);
    EXPECT_NEAR(minus90.rotation.tx, twoSeventy.rotation.tx, kTolerance);

    // Clockwise on screen: a point right of the centre moves below it (y up).
    Point centre{960, 540};
    EXPECT_EQ(ninety.box.midX(), 960);
    auto moved = Point{1060, 540}.applying(ninety.rotation);
    EXPECT_NEAR(moved.x, centre.x, 1e-9);
    EXPECT_NEAR(moved.y, centre.y - 100, 1e-9);
    auto same = centre.applying(ninety.rotation);
    EXPECT_NEAR(same.x, centre.x, 1e-9);
    EXPECT_NEAR(same.y, centre.y, 1e-9);

    for (double none : {0.0, 360.0, -360.0, 720.0})
        EXPECT_TRUE(rotated(none).rotation.isIdentity()) << none;
}

// The box runs from x 750 to 1250 on a canvas 1000 wide. Unrotated, the clip loses the 250 pixels
// past the right edge; at 10 degrees it stays the full 500 wide. A 360 degree turn counts as no
// rotation.
TEST(LayoutMath, ClipIsCutToTheCanvasOnlyWithoutRotation) {
    ItemLayout l = layout(BoundsType::fill, 0.75, 0.5, 0.5, 0.5);
    auto flat = LayoutMath::placement({100, 100}, l, {1000, 1000});
    expectPlacedRect(flat.clip, Rect(750, 0, 250, 500), "flat");

    l.rotation = 360;
    expectPlacedRect(LayoutMath::placement({100, 100}, l, {1000, 1000}).clip, Rect(750, 0, 250, 500), "360");

    l.rotation = 10;
    expectPlacedRect(LayoutMath::placement({100, 100}, l, {1000, 1000}).clip, Rect(750, 0, 500, 500),
                     "rotated");

    // The box starts at x 1200, past the right edge, so nothing is left after the cut.
    ItemLayout outside = layout(BoundsType::fit, 1.2, 0, 0.5, 0.5);
    EXPECT_TRUE(LayoutMath::placement({100, 100}, outside, {1000, 1000}).clip.isEmpty());
}

} // namespace
} // namespace divezuz
