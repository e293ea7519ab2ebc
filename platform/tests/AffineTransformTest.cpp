/*
 * Pins down how AffineTransform maps points, sizes and rectangles, and in which order combined
 * transforms act. The transforms come from factories or six raw coefficients, applying() runs
 * geometry through them, and the results are compared with values worked out by hand. Cases where
 * rounding can leave a residue go through the expectNear overloads; the simple ones are compared
 * exactly.
 */
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace divezuz;

namespace {

// Compares field by field, so a failure names the coefficient that is off. The tolerance absorbs
// residues such as the cosine of pi / 2, which comes out near 6e-17 instead of 0.
void expectNear(const AffineTransform& actual, const AffineTransform& expected) {
    constexpr double eps = 1e-12;
    EXPECT_NEAR(actual.a, expected.a, eps);
    EXPECT_NEAR(actual.b, expected.b, eps);
    EXPECT_NEAR(actual.c, expected.c, eps);
    EXPECT_NEAR(actual.d, expected.d, eps);
    EXPECT_NEAR(actual.tx, expected.tx, eps);
    EXPECT_NEAR(actual.ty, expected.ty, eps);
}

void expectNear(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
}

} // namespace

TEST(AffineTransform, AppliesToPointsWithColumnConvention) {
    const AffineTransform t{2, 3, 5, 7, 11, 13};
    // x' = a·x + c·y + tx, y' = b·x + d·y + ty
    EXPECT_EQ((Point{1, 10}.applying(t)), (Point{2 + 50 + 11, 3 + 70 + 13}));
    // A size has no position, so tx and ty are left out: 2 + 50 = 52 and 3 + 70 = 73.
    EXPECT_EQ((Size{1, 10}.applying(t)), (Size{52, 73}));
    expectNear(Point{1, 0}.applying(AffineTransform::rotation(std::numbers::pi / 2)), Point{0, 1});
    EXPECT_TRUE(AffineTransform{}.isIdentity());
}

TEST(AffineTransform, ConcatenatingAppliesReceiverFirst) {
    const auto scale = AffineTransform::scale(2, 3);
    const auto move = AffineTransform::translation(10, 20);
    const Point p{1, 1};
    // Scaling first gives (2, 3), which moves to (12, 23); moving first gives (11, 21), which
    // scales to (22, 63).
    EXPECT_EQ(p.applying(scale.concatenating(move)), (Point{12, 23}));
    EXPECT_EQ(p.applying(move.concatenating(scale)), (Point{22, 63}));
    EXPECT_EQ(scale.concatenating(move), (AffineTransform{2, 0, 0, 3, 10, 20}));
    EXPECT_EQ(move.concatenating(scale), (AffineTransform{2, 0, 0, 3, 20, 60}));

    // A general pair against applying one after the other.
    const AffineTransform t1{1, 2, 3, 4, 5, 6};
    const AffineTransform t2{-2, 0.5, 1, 3, -7, 8};
    const Point q{0.25, -4};
    // One after the other, q goes to (-6.75, -9.5) and then to (-3, -23.875); the combined
    // transform must land there in one step.
    expectNear(q.applying(t1.concatenating(t2)), q.applying(t1).applying(t2));
}

TEST(AffineTransform, TranslatedScaledRotatedByPrependTheNewStep) {
    const auto base = AffineTransform::scale(2, 2);
    const Point p{1, 1};
    EXPECT_EQ(base.translatedBy(10, 0), AffineTransform::translation(10, 0).concatenating(base));
    EXPECT_EQ(p.applying(base.translatedBy(10, 0)), (Point{22, 2})); // translated, then scaled
    // (1, 1) is scaled to (3, 4) first and then moved by 10, so the offset itself stays unscaled.
    EXPECT_EQ(p.applying(AffineTransform::translation(10, 0).scaledBy(3, 4)), (Point{13, 4}));
    expectNear(p.applying(AffineTransform::translation(10, 0).rotatedBy(std::numbers::pi)), Point{9, -1});
}

TEST(AffineTransform, InvertedUndoesAndSingularIsReturnedUnchanged) {
    const AffineTransform transforms[] = {
        AffineTransform{1, 2, 3, 4, 5, 6},
        AffineTransform::rotation(0.7).translatedBy(3, -9).scaledBy(2, 0.5),
        AffineTransform::translation(-100, 40),
    };
    for (const auto& t : transforms) {
        expectNear(t.concatenating(t.inverted()), AffineTransform::identity());
        expectNear(t.inverted().concatenating(t), AffineTransform::identity());
    }
    const AffineTransform singular[] = {
        AffineTransform::scale(0, 1).translatedBy(5, 5),
        AffineTransform{1, 2, 2, 4, 7, 8}, // rows are dependent
        AffineTransform{0, 0, 0, 0, 0, 0},
    };
    // The determinant a·d − b·c is zero in these cases, for example 1·4 − 2·2, so there is no
    // inverse to return. The exact comparison shows that the receiver comes back untouched.
    for (const auto& t : singular)
        EXPECT_EQ(t.inverted(), t);
}

TEST(AffineTransform, RectApplyingIsBoundingBoxOfCorners) {
    const Rect r{0, 0, 10, 20};
    EXPECT_EQ(r.applying(AffineTransform::translation(5, -5)), (Rect{5, -5, 10, 20}));
    EXPECT_EQ(r.applying(AffineTransform::scale(-1, 1)), (Rect{-10, 0, 10, 20}));
    const Rect rotated = r.applying(AffineTransform::rotation(std::numbers::pi / 4));
    const double half = std::numbers::sqrt2 / 2;
    // Each edge comes from a different corner: (0, 20) gives the left one, (10, 0) the right, (0,
    // 0) the lowest y and (10, 20) the highest, at (10 + 20) · half.
    EXPECT_NEAR(rotated.minX(), -20 * half, 1e-9);
    EXPECT_NEAR(rotated.maxX(), 10 * half, 1e-9);
    EXPECT_NEAR(rotated.minY(), 0, 1e-9);
    EXPECT_NEAR(rotated.maxY(), 30 * half, 1e-9);
    // A negative size is standardised before its corners are mapped.
    EXPECT_EQ((Rect{10, 20, -10, -20}).applying(AffineTransform::translation(1, 1)), (Rect{1, 1, 10, 20}));
    EXPECT_TRUE(Rect::null().applying(AffineTransform::scale(2, 2)).isNull());
}
