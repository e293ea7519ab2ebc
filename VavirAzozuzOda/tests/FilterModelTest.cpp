/*
 * Checks how a stored filter description becomes the operation that gets rendered. The vocabulary
 * gives each kind its parameters, ranges, choices and defaults; FilterSpec falls back to them when
 * a value is absent. makeFilterOp then clamps and scales the values into one alternative of a
 * variant, or yields Passthrough when the filter would change nothing. The tests take the expected
 * alternative with std::get, which throws on another one, so a wrong kind of operation fails the
 * test.
 */
#include "VavirAzozuzOda/model/FilterOp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace divezuz;

namespace {
// Parameters left out of the map stay absent from the spec, so reading them exercises the
// defaults.
FilterSpec make(FilterKind kind, std::map<std::string, double, std::less<>> params = {}) {
    FilterSpec spec(kind);
    spec.params = std::move(params);
    return spec;
}
bool isPassthrough(const FilterOp& op) {
    return std::holds_alternative<filterop::Passthrough>(op);
}
} // namespace

TEST(FilterKind, VocabularyTables) {
    // Each kind must survive a round trip through its string form.
    for (auto kind : allFilterKinds)
        EXPECT_EQ(filterKindFromString(toString(kind)), kind);
    EXPECT_FALSE(filterKindFromString("Chroma Key"));
    EXPECT_EQ(displayName(FilterKind::colorKey), "Colour Key");
    EXPECT_EQ(symbol(FilterKind::imageMask), "theatermasks");
    EXPECT_EQ(fileKind(FilterKind::lut), FilterFileKind::cubeLUT);
    EXPECT_EQ(fileKind(FilterKind::imageMask), FilterFileKind::image);
    EXPECT_FALSE(fileKind(FilterKind::blur));
    EXPECT_EQ(filterFileKindFromString("cubeLUT"), FilterFileKind::cubeLUT);
    EXPECT_FALSE(filterFileKindFromString("lut"));

    // A count over all kinds together: adding or removing a parameter anywhere means updating this
    // number.
    std::size_t total = 0;
    for (auto kind : allFilterKinds)
        total += parameters(kind).size();
    EXPECT_EQ(total, 25u);
    const auto* loop = findParameter(FilterKind::scroll, "loop");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->kind, FilterParameter::Kind::toggle);
    EXPECT_EQ(findParameter(FilterKind::chromaKey, "spill")->lowerBound, 1);
    EXPECT_EQ(findParameter(FilterKind::colorCorrection, "hue")->unit, "°");
    EXPECT_EQ(colorParameters(FilterKind::imageMask)[0].defaultHex, "#FFFFFF");
    EXPECT_TRUE(colorParameters(FilterKind::blur).empty());
    // The order of the choices matters as well as their number: addition stands at index 3, the
    // mode that PassthroughRules expects for blendAdd.
    ASSERT_EQ(options(FilterKind::imageMask)[0].choices.size(), 5u);
    EXPECT_EQ(options(FilterKind::imageMask)[0].choices[3].label, "Blend (Addition)");
    EXPECT_EQ(options(FilterKind::chromaKey)[0].defaultValue, "green");
}

TEST(FilterSpec, LookupsFallBackToTheVocabulary) {
    FilterSpec blur(FilterKind::blur);
    EXPECT_EQ(blur.name, "Blur");
    EXPECT_TRUE(blur.enabled);
    EXPECT_EQ(blur.value("radius"), 8);
    EXPECT_EQ(blur.option("type"), "gaussian");
    // Defaults belong to the kind, not to the key alone: similarity is 80 for one key filter and
    // 400 for the other.
    EXPECT_EQ(make(FilterKind::colorKey).value("similarity"), 80);
    EXPECT_EQ(make(FilterKind::chromaKey).value("similarity"), 400);
    EXPECT_EQ(make(FilterKind::cropPad).color("key"), "#FFFFFF");
    EXPECT_EQ(make(FilterKind::chromaKey).color("key"), "#00FF00");
    // A name the kind does not know still gives a usable answer, an empty string for an option and
    // 0 for a number.
    EXPECT_EQ(make(FilterKind::sharpen).option("type"), "");
    EXPECT_EQ(make(FilterKind::sharpen).value("nothing"), 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        FilterKind kind;
        const char* key;
        double stored;
        double clamped;
    };
    // A finite value is moved to the nearest bound: 900 becomes 500, and 0 becomes 1. NaN and
    // infinity have no sensible nearest bound, so they give the default, 24. A key without a
    // declared range keeps its 7, but an infinity there becomes 0.
    const Case cases[] = {
        {FilterKind::roundedCorners, "radius", 900, 500}, {FilterKind::roundedCorners, "radius", nan, 24},
        {FilterKind::roundedCorners, "radius", -inf, 24}, {FilterKind::roundedCorners, "other", 7, 7},
        {FilterKind::roundedCorners, "other", inf, 0},    {FilterKind::chromaKey, "similarity", 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(c.kind, {{c.key, c.stored}}).clampedValue(c.key), c.clamped)
            << c.key << " " << c.stored;

    FilterSpec mask(FilterKind::imageMask);
    mask.options["mode"] = "sparkle";
    // The lookup returns an unknown choice as stored; it is makeFilterOp that turns it into mode
    // 0, as PassthroughRules checks.
    EXPECT_EQ(mask.option("mode"), "sparkle");
    // Toggles are stored as numbers and count as on from 0.5 upwards.
    EXPECT_FALSE(make(FilterKind::scroll, {{"loop", 0.4}}).flag("loop"));
    EXPECT_TRUE(make(FilterKind::scroll, {{"loop", 0.5}}).flag("loop"));
}

TEST(FilterOp, ChromaAndColourKeys) {
    auto op = std::get<filterop::ChromaKey>(makeFilterOp(make(FilterKind::chromaKey)));
    EXPECT_NEAR(op.key[0], 0.163389, 1e-6);
    EXPECT_NEAR(op.key[1], 0.103019, 1e-6);
    // Stored values are in thousandths here: the default similarity of 400 becomes 0.4.
    EXPECT_EQ(op.params, (std::array<double, 4>{0.4, 0.08, 0.1, 1.0}));

    FilterSpec custom(FilterKind::chromaKey);
    custom.options["keyPreset"] = "custom";
    EXPECT_EQ(std::get<filterop::ChromaKey>(makeFilterOp(custom)).key, op.key)
        << "custom without a colour is green";
    custom.options["keyPreset"] = "blue";
    EXPECT_EQ(std::get<filterop::ChromaKey>(makeFilterOp(custom)).key, chromaOf(0, 0, 1));
    custom.options["keyPreset"] = "Magenta";
    EXPECT_EQ(std::get<filterop::ChromaKey>(makeFilterOp(custom)).key, op.key)
        << "unknown preset keys on green";

    FilterSpec colorKey(FilterKind::colorKey);
    colorKey.colors["key"] = "not a colour";
    auto ck = std::get<filterop::ColorKey>(makeFilterOp(colorKey));
    // Text that does not parse as a colour gives magenta. The default similarity of 80 becomes
    // 0.08.
    EXPECT_EQ(ck.key, (std::array<double, 3>{1, 0, 1}));
    EXPECT_EQ(ck.params, (std::array<double, 4>{0.08, 0.05, 1, 0}));
}

TEST(FilterOp, ColourCorrectionMatrix) {
    EXPECT_TRUE(isPassthrough(makeFilterOp(make(FilterKind::colorCorrection))));
    // A change as small as 0.1 in opacity must still produce a real operation.
    EXPECT_FALSE(isPassthrough(makeFilterOp(make(FilterKind::colorCorrection, {{"opacity", 99.9}}))));

    auto hue =
        std::get<filterop::ColorCorrection>(makeFilterOp(make(FilterKind::colorCorrection, {{"hue", 180}})));
    // Half a turn about the grey axis has cosine -1 and sine 0, which leaves -1 on the diagonal
    // plus (1 + 1) / 3 everywhere. A row is then -1/3, 2/3, 2/3 and sums to 1, so greys stay as
    // they are.
    const double a = 2.0 / 3, diag = -1 + a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(hue.rows[i][j], i == j ? diag : a, 1e-12) << i << j;
    // The fourth column is the offset added to a channel, and turning the hue adds none.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(hue.rows[i][3], 0, 1e-12);
    EXPECT_EQ(hue.gamma, 1);

    // Brightness 0.2 with contrast 1 (k = 2): offset 0.2·2 + 0.5·(1 − 2) = −0.1 on every row.
    auto bc = std::get<filterop::ColorCorrection>(makeFilterOp(
        make(FilterKind::colorCorrection, {{"brightness", 0.2}, {"contrast", 1}, {"gamma", -1}})));
    EXPECT_NEAR(bc.rows[1][3], -0.1, 1e-12);
    EXPECT_NEAR(bc.rows[0][0], 2, 1e-12);
    // Both signs of gamma map to a positive exponent. The expected values fit 1 - g below zero, 1
    // + 1 = 2, and 1 / (1 + g) above it, 1 / 4 = 0.25; a setting of 0 gives 1.
    EXPECT_EQ(bc.gamma, 2);
    auto g =
        std::get<filterop::ColorCorrection>(makeFilterOp(make(FilterKind::colorCorrection, {{"gamma", 3}})));
    EXPECT_EQ(g.gamma, 0.25);

    // Full desaturation makes every row the luma weights.
    auto grey = std::get<filterop::ColorCorrection>(
        makeFilterOp(make(FilterKind::colorCorrection, {{"saturation", -1}})));
    // The weights sum to 1, so white keeps its brightness. Looking at the last row shows that
    // blue, too, is replaced by luma.
    EXPECT_NEAR(grey.rows[2][0], 0.299, 1e-12);
    EXPECT_NEAR(grey.rows[2][1], 0.587, 1e-12);
    EXPECT_NEAR(grey.rows[2][2], 0.114, 1e-12);
}

TEST(FilterOp, PassthroughRules) {
    FilterSpec lut(FilterKind::lut);
    EXPECT_TRUE(isPassthrough(makeFilterOp(lut))) << "no file";
    lut.file = FileRef("/luts/warm.cube");
    // Intensity is a percentage, so 0.06 becomes 0.0006. The two values straddle the point below
    // which the filter counts as having no effect.
    lut.params["intensity"] = 0.04;
    EXPECT_TRUE(isPassthrough(makeFilterOp(lut)));
    lut.params["intensity"] = 0.06;
    auto l = std::get<filterop::Lut>(makeFilterOp(lut));
    EXPECT_EQ(l.path, "/luts/warm.cube");
    EXPECT_DOUBLE_EQ(l.intensity, 0.0006);

    // Looping without any speed moves nothing. Below, 5000 is held at the upper bound, and 0.4
    // reads as off by the toggle rule.
    EXPECT_TRUE(isPassthrough(makeFilterOp(make(FilterKind::scroll, {{"loop", 1}}))));
    auto scroll =
        std::get<filterop::Scroll>(makeFilterOp(make(FilterKind::scroll, {{"speedX", 5000}, {"loop", 0.4}})));
    EXPECT_EQ(scroll.speedX, 1000);
    EXPECT_FALSE(scroll.loop);

    EXPECT_EQ(std::get<filterop::Sharpen>(
                  makeFilterOp(
                      make(FilterKind::sharpen, {{"sharpness", std::numeric_limits<double>::quiet_NaN()}})))
                  .amount,
              0.08);
    // A value below the range must not turn into negative sharpening; it ends as no operation.
    EXPECT_TRUE(isPassthrough(makeFilterOp(make(FilterKind::sharpen, {{"sharpness", -1}}))));

    FilterSpec blur(FilterKind::blur);
    // Choices are matched with their case, so "Box" is not "box" and does not select the box blur.
    blur.options["type"] = "Box";
    EXPECT_FALSE(std::get<filterop::Blur>(makeFilterOp(blur)).box);
    blur.options["type"] = "box";
    EXPECT_TRUE(std::get<filterop::Blur>(makeFilterOp(blur)).box);
    EXPECT_TRUE(isPassthrough(makeFilterOp(make(FilterKind::blur, {{"radius", 0}}))));

    EXPECT_TRUE(isPassthrough(makeFilterOp(make(FilterKind::cropPad))));
    // The range reaches below zero, so -3000 stops at -2000 instead of at 0.
    EXPECT_EQ(std::get<filterop::CropPad>(makeFilterOp(make(FilterKind::cropPad, {{"top", -3000}}))).top,
              -2000);
    EXPECT_TRUE(isPassthrough(makeFilterOp(make(FilterKind::roundedCorners, {{"radius", 0}}))));
    EXPECT_EQ(std::get<filterop::RoundedCorners>(makeFilterOp(make(FilterKind::roundedCorners))).radius, 24);

    FilterSpec mask(FilterKind::imageMask);
    mask.options["mode"] = "blendAdd";
    EXPECT_TRUE(isPassthrough(makeFilterOp(mask))) << "no file";
    mask.file = FileRef("/m.png");
    auto m = std::get<filterop::ImageMask>(makeFilterOp(mask));
    EXPECT_EQ(m.mode, 3);
    // Without a stored colour or opacity the tint is opaque white, which leaves a multiplied
    // colour unchanged.
    EXPECT_EQ(m.tint, (std::array<double, 4>{1, 1, 1, 1}));
    mask.options["mode"] = "sparkle";
    EXPECT_EQ(std::get<filterop::ImageMask>(makeFilterOp(mask)).mode, 0);
}
