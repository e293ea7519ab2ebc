/*
 * Fixes the rules of Point, Size and above all Rect. A rectangle with a negative width or height
 * means the same area as its standardised form, and the operations here work on that form. The
 * null rectangle stands for no area at all and is distinct from an empty one, which still has a
 * place. The tables compare results with Rect equality, which itself ignores how a rectangle is
 * written down.
 */
#include "platform/geometry/Geometry.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(Geometry, PointAndSizeEquality) {
    EXPECT_EQ((Point{1, 2}), (Point{1, 2}));
    EXPECT_NE((Point{1, 2}), (Point{2, 1}));
    EXPECT_EQ((Size{3, 4}), (Size{3, 4}));
    // The sign counts when sizes are compared on their own, unlike in a Rect.
    EXPECT_NE((Size{3, 4}), (Size{3, -4}));
    EXPECT_EQ(Point::zero(), Point{});
}

TEST(Geometry, NegativeSizesAreStandardised) {
    // Covers x from 10 - 4 = 6 to 10 and y from 20 - 6 = 14 to 20.
    const Rect r{10, 20, -4, -6};
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.midX(), 8);
    EXPECT_EQ(r.minY(), 14);
    EXPECT_EQ(r.maxY(), 20);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.height(), 6);
    EXPECT_EQ(r.standardized().origin, (Point{6, 14}));
    EXPECT_EQ(r.standardized().size, (Size{4, 6}));
    EXPECT_EQ(r, (Rect{6, 14, 4, 6}));
    EXPECT_EQ(r.offsetBy(1, 1), (Rect{7, 15, 4, 6}));
    // Rect equality would also accept a negative size, so the stored size is compared directly to
    // show that the result is standardised.
    EXPECT_EQ(r.offsetBy(1, 1).size, (Size{4, 6}));
}

TEST(Geometry, NullEmptyAndInfinite) {
    EXPECT_TRUE(Rect::null().isNull());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_FALSE(Rect::zero().isNull());
    EXPECT_TRUE(Rect::zero().isEmpty());
    EXPECT_TRUE((Rect{5, 5, 0, 10}).isEmpty());
    // Standardised, the width is 1, so a negative size does not make a rectangle empty.
    EXPECT_FALSE((Rect{5, 5, -1, 10}).isEmpty());
    EXPECT_TRUE(Rect::infinite().isInfinite());
    EXPECT_FALSE(Rect::infinite().isNull());
    EXPECT_FALSE((Rect{0, 0, 1, 1}).isInfinite());
    // Any rectangle at an infinite origin is null, and all nulls are equal.
    EXPECT_EQ((Rect{std::numeric_limits<double>::infinity(), 3, 5, 5}), Rect::null());
    EXPECT_NE(Rect::zero(), Rect::null());
}

TEST(Geometry, InsetBy) {
    struct Case {
        Rect rect;
        double dx, dy;
        Rect expected;
    };
    // Each inset is taken from both sides: 10 - 2·2 = 6 and 10 - 2·3 = 4, while -1 grows 10 to 12.
    // An inset of 5.5 would leave 10 - 11 = -1, which gives null and not a flipped rectangle.
    const Case cases[] = {
        {{0, 0, 10, 10}, 2, 3, {2, 3, 6, 4}},     {{0, 0, 10, 10}, -1, -1, {-1, -1, 12, 12}},
        {{10, 10, -10, -10}, 1, 1, {1, 1, 8, 8}}, // standardised first
        {{0, 0, 10, 10}, 5, 5, {5, 5, 0, 0}},     // exactly empty stays a rectangle
        {{0, 0, 10, 10}, 5.5, 0, Rect::null()},   // past empty
        {{0, 0, 10, 10}, 0, 6, Rect::null()},     {Rect::null(), -5, -5, Rect::null()},
    };
    for (const auto& c : cases) {
        const Rect r = c.rect.insetBy(c.dx, c.dy);
        EXPECT_EQ(r, c.expected) << c.dx << "," << c.dy;
        EXPECT_EQ(r.isNull(), c.expected.isNull());
    }
}

TEST(Geometry, UnionWith) {
    struct Case {
        Rect lhs, rhs, expected;
    };
    // Null is the neutral element and adds nothing. {20, 20, -5, -5} covers 15 to 20, so the union
    // ends at 20.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {20, 20, -5, -5}, {0, 0, 20, 20}},
        {{0, 0, 10, 10}, Rect::null(), {0, 0, 10, 10}},
        {Rect::null(), {1, 2, 3, 4}, {1, 2, 3, 4}},
        {Rect::null(), Rect::null(), Rect::null()},
        // An empty but real rectangle still stretches the union to its origin.
        {{0, 0, 10, 10}, {20, 30, 0, 0}, {0, 0, 20, 30}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lhs.unionWith(c.rhs), c.expected);
        EXPECT_EQ(c.rhs.unionWith(c.lhs), c.expected);
    }
}

TEST(Geometry, IntersectionAndIntersects) {
    struct Case {
        Rect lhs, rhs, expected;
        bool intersects;
    };
    // The overlap runs from the larger minimum to the smaller maximum. At a shared edge both are
    // 10, which gives width 0 and still counts as intersecting; null needs a real gap, as between
    // 10 and 11.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},       // contained
        {{0, 0, 10, 10}, {15, 15, -10, -10}, {5, 5, 5, 5}, true}, // standardised
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {10, 0, 0, 10}, true},  // touching edge: zero-width strip
        {{0, 0, 10, 10}, {11, 0, 10, 10}, Rect::null(), false},   // apart in x
        {{0, 0, 10, 10}, {0, -20, 10, 10}, Rect::null(), false},  // apart in y
        {{0, 0, 10, 10}, Rect::null(), Rect::null(), false},
        {Rect::null(), Rect::null(), Rect::null(), false},
    };
    for (const auto& c : cases) {
        const Rect r = c.lhs.intersection(c.rhs);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(r.isNull(), c.expected.isNull());
        EXPECT_EQ(c.rhs.intersection(c.lhs), c.expected);
        EXPECT_EQ(c.lhs.intersects(c.rhs), c.intersects);
    }
}

// The minimum edges belong to the rectangle and the maximum edges do not, so a point on the border
// between two neighbours lies in just one of them.
TEST(Geometry, ContainsPointIsHalfOpen) {
    const Rect r{0, 0, 10, 10};
    struct Case {
        Point p;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0}, true},   {{5, 5}, true},   {{9.999, 9.999}, true},
        {{10, 5}, false}, {{5, 10}, false}, {{-0.001, 5}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_TRUE((Rect{10, 10, -10, -10}).contains(Point{0, 0}));
    // With no width there is no x that is both at least 0 and below 0.
    EXPECT_FALSE(Rect::zero().contains(Point{0, 0}));
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Rect{2, 2, 3, 3}));
    // Its far edges lie at 8 + 3 = 11, beyond 10.
    EXPECT_FALSE(r.contains(Rect{8, 8, 3, 3}));
}

TEST(Geometry, Integral) {
    // The edges are rounded outwards, not the size: x from 0.5 to 2.5 becomes 0 to 3, and y from
    // 1.2 to 4.7 becomes 1 to 5. Rounding the width of 2.0 alone would cut off part of the area.
    EXPECT_EQ((Rect{0.5, 1.2, 2.0, 3.5}).integral(), (Rect{0, 1, 3, 4}));
    EXPECT_EQ((Rect{-0.5, -0.5, 1, 1}).integral(), (Rect{-1, -1, 2, 2}));
    EXPECT_EQ((Rect{3, 3, -1.5, -1.5}).integral(), (Rect{1, 1, 2, 2}));
    EXPECT_EQ((Rect{2, 2, 4, 4}).integral(), (Rect{2, 2, 4, 4}));
    EXPECT_TRUE(Rect::null().integral().isNull());
}
