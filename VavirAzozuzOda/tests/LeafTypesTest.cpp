/*
 * Pins exact results of small value types, mostly by building one from plain numbers or text and
 * comparing it whole. Doubles are compared exactly where the arithmetic leaves no rounding and
 * with a tolerance elsewhere. Tables hold the edge cases, and the loop under each table reports
 * the input of a failing row.
 */
#include "VavirAzozuzOda/model/BoundsType.h"
#include "VavirAzozuzOda/model/EdgeCrop.h"
#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "VavirAzozuzOda/model/NormRect.h"
#include "VavirAzozuzOda/model/RGBAColor.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(NormRect, StandardisesNegativeSizes) {
    // A negative size moves the origin: x becomes 0.5 - 0.25 = 0.25 and the width 0.25. Only
    // fromRect does this; a NormRect built directly keeps its negative width, even through
    // cgRect().
    EXPECT_EQ(NormRect::fromRect(Rect(0.5, 0.5, -0.25, 0.1)), (NormRect{0.25, 0.5, 0.25, 0.1}));
    EXPECT_NEAR(NormRect::fromRect(Rect(0.1, 0.9, 0.2, -0.4)).y, 0.5, 1e-15);
    EXPECT_EQ((NormRect{0.1, 0.2, -0.3, 0.4}).cgRect().size.width, -0.3);
    EXPECT_EQ(NormRect::full(), (NormRect{0, 0, 1, 1}));
}

TEST(EdgeCrop, VisibleFractionNeverFallsBelowOneThousandth) {
    // The first and third values cut the width: 1 - 0.6 - 0.5 is -0.1, which is raised to 0.001 so
    // that a scale divided by it stays finite.
    EdgeCrop crop{0.6, 0, 0.5, 0};
    EXPECT_DOUBLE_EQ(crop.visibleWidth(), 0.001);
    EXPECT_DOUBLE_EQ(crop.visibleHeight(), 1);
    EXPECT_DOUBLE_EQ((EdgeCrop{0.1, 0.2, 0.3, 0.4}).visibleHeight(), 0.4);
    EXPECT_TRUE(EdgeCrop::none().isEmpty());
    EXPECT_TRUE((EdgeCrop{-0.0, -0.0, -0.0, -0.0}).isEmpty());
    EXPECT_FALSE((EdgeCrop{0, 0, 0, 0.01}).isEmpty());
}

TEST(BoundsType, RawTextIsCaseSensitive) {
    for (auto type : allBoundsTypes)
        EXPECT_EQ(boundsTypeFromString(toString(type)), type);
    EXPECT_FALSE(boundsTypeFromString("Fill"));
    EXPECT_EQ(displayName(BoundsType::none), "None (native)");
}

TEST(FileRef, FileNameFollowsPathRules) {
    // Trailing slashes are dropped before the last part is taken, but a path of slashes alone
    // gives one slash.
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/a/Movies/clip.mov", "clip.mov"},
        {"/a/b/", "b"},
        {"/a/b//", "b"},
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"name.txt", "name.txt"},
    };
    for (auto [path, name] : cases)
        EXPECT_EQ(FileRef{path}.fileName(), name) << path;
}

TEST(FileRef, AbsentBookmarkEqualsOnlyAbsent) {
    FileRef plain{"/a.mov", std::nullopt};
    // An empty bookmark is still a bookmark, so it differs from an absent one.
    FileRef marked{"/a.mov", Bytes{}};
    EXPECT_NE(plain, marked);
    EXPECT_EQ(marked, (FileRef{"/a.mov", Bytes{}}));
    EXPECT_NE(marked, (FileRef{"/a.mov", Bytes{1}}));
}

TEST(ItemLayout, PresetsDifferFromFullOnlyWhereNamed) {
    // Undoing the one named difference must give full() back, which catches a preset that changes
    // another field as well.
    ItemLayout hidden = ItemLayout::hidden();
    hidden.visible = true;
    EXPECT_EQ(hidden, ItemLayout::full());
    ItemLayout fitted = ItemLayout::fitted();
    EXPECT_EQ(fitted.fit, BoundsType::fit);
    fitted.fit = BoundsType::fill;
    EXPECT_EQ(fitted, ItemLayout::full());
    EXPECT_EQ(ItemLayout::bottomHalf().frame(), (NormRect{0, 0.5, 1, 0.5}));
    EXPECT_EQ(ItemLayout::topHalf().frame(), (NormRect{0, 0, 1, 0.5}));

    ItemLayout layout;
    layout.setBoundsType(BoundsType::stretch);
    EXPECT_EQ(layout.fit, BoundsType::stretch);
    layout.fit = BoundsType::none;
    EXPECT_EQ(layout.boundsType(), BoundsType::none);
}

TEST(ItemLayout, PictureInPictureIsSixteenByNineWithEqualPixelMargins) {
    struct Case {
        ItemLayout::Corner corner;
        double size, aspect, margin, x, y, width, height;
    };
    // The vertical margin is margin × aspect and the height size × aspect × 9/16. For bottomLeft
    // at 9:16 the height is 0.3 × 0.5625 × 0.5625 = 0.094921875, and y is 1 - 0.094921875 -
    // 0.016875 = 0.888203125.
    const Case cases[] = {
        {ItemLayout::Corner::topRight, 0.28, 16.0 / 9, 0.03, 0.69, 0.03 * 16 / 9, 0.28, 0.28},
        {ItemLayout::Corner::bottomLeft, 0.3, 9.0 / 16, 0.03, 0.03, 0.888203125, 0.3, 0.094921875},
        {ItemLayout::Corner::topLeft, 0.25, 16.0 / 9, 0.05, 0.05, 0.05 * 16 / 9, 0.25, 0.25},
        {ItemLayout::Corner::bottomRight, 0.42, 9.0 / 16, 0.03, 0.55, 0.850234375, 0.42, 0.132890625},
    };
    for (const auto& c : cases) {
        auto l = ItemLayout::pip(c.corner, c.size, c.aspect, c.margin);
        EXPECT_NEAR(l.x, c.x, 1e-12) << toString(c.corner);
        EXPECT_NEAR(l.y, c.y, 1e-12) << toString(c.corner);
        EXPECT_NEAR(l.width, c.width, 1e-12);
        EXPECT_NEAR(l.height, c.height, 1e-12);
        EXPECT_EQ(l.cornerRadius, 0.08);
        EXPECT_EQ(l.fit, BoundsType::fill);
    }
    EXPECT_FALSE(itemLayoutCornerFromString("TopLeft"));
    EXPECT_EQ(itemLayoutCornerFromString("bottomRight"), ItemLayout::Corner::bottomRight);
}

TEST(CIColor, ParsesHexTextAndFallsBackVisibly) {
    const RGBAColor orange{1, 136 / 255.0, 0, 1};
    struct Case {
        std::optional<std::string_view> text;
        RGBAColor expected;
    };
    // The digits are read as one number, so their count matters little: FFF is 0x000FFF, and the
    // extra leading 1 of #1FF8800 is cut off. Eight digits add alpha at the end. Seventeen digits
    // fail only when the value overflows 64 bits. Spaces and tabs are trimmed, a newline is not.
    const Case cases[] = {
        {std::nullopt, RGBAColor::black()},
        {"#FF8800", orange},
        {"ff8800", orange},
        {"  #FF8800\t", orange},
        {"#FF880080", {1, 136 / 255.0, 0, 128 / 255.0}},
        {"#", RGBAColor::magenta()},
        {"", RGBAColor::magenta()},
        {"##FF8800", RGBAColor::magenta()},
        {"#FF8800\n", RGBAColor::magenta()},
        {"FFF", {0, 15 / 255.0, 1, 1}},
        {"#1FF8800", orange},
        {"#11111111111111111", RGBAColor::magenta()},
        {"#00000000000000001", {0, 0, 1 / 255.0, 1}},
        {"+FF8800", orange},
        {"-000000", RGBAColor::black()},
        {"-FF8800", RGBAColor::magenta()},
        {"#GG0000", RGBAColor::magenta()},
        {"#000000B3", {0, 0, 0, 0xB3 / 255.0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ciColor(c.text), c.expected) << c.text.value_or("<none>");
}
