/*
 * Checks the conversions between a fader's position, its decibels, its linear gain and its text.
 * Positions run from 0 to 1 along straight segments between breakpoints, with 0 dB at 0.75. The
 * same two limits apply throughout: -96 dB and below counts as silence, and 26 dB is the top.
 * Position and decibels, and label and parse, are also tested as pairs that must undo each other.
 */
#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace divezuz;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

TEST(FaderTaper, PositionsAndDecibelsFollowTheBreakpoints) {
    struct Case {
        double position, db;
    };
    // 0.03 lies halfway between 0 and 0.06, so it gets the middle of -96 and -60, which is -78.
    // Position 0 itself is minus infinity, not -96, and positions outside the range are held at
    // its ends.
    for (auto c : {Case{0.75, 0}, Case{0.03, -78}, Case{1.5, 26}, Case{1.0, 26}, Case{0.06, -60},
                   Case{0.38, -20}, Case{0.88, 10}, Case{0.12, -50}, Case{-0.1, -kInf}, Case{0, -kInf}})
        EXPECT_DOUBLE_EQ(FaderTaper::db(c.position), c.db) << "position " << c.position;

    // The reverse direction: 18 dB is halfway between 10 and 26, so the position is halfway
    // between 0.88 and 1, at 0.94. Silence and NaN both land at 0.
    for (auto c : {Case{0.38, -20}, Case{0.75, 0}, Case{0.94, 18}, Case{0, -100}, Case{0, -kInf},
                   Case{0, -96}, Case{1.0, 40}, Case{0, std::nan("")}, Case{0.03, -78}})
        EXPECT_NEAR(FaderTaper::position(c.db), c.position, 1e-12) << c.db << " dB";

    for (double p = 0.01; p <= 1.0; p += 0.01)
        EXPECT_NEAR(FaderTaper::position(FaderTaper::db(p)), p, 1e-9) << "round trip at " << p;
}

TEST(FaderTaper, GainUsesTheFloorAndTheCap) {
    EXPECT_EQ(FaderTaper::gain(-96), 0);
    EXPECT_EQ(FaderTaper::gain(-kInf), 0);
    EXPECT_EQ(FaderTaper::gain(std::nan("")), 0);
    EXPECT_EQ(FaderTaper::gain(0), 1.0f);
    // Just above the floor the plain formula applies, 10^(-95.9 / 20), so the gain drops to
    // exactly zero only at -96.
    EXPECT_NEAR(FaderTaper::gain(-95.9), 1.6032e-5, 1e-8);
    EXPECT_EQ(FaderTaper::gain(40), FaderTaper::gain(26));
    EXPECT_NEAR(FaderTaper::gain(-6), 0.5011872f, 1e-6);
}

TEST(FaderTaper, LabelsUseTheMinusSignAndOneDecimal) {
    struct Case {
        double db;
        std::string label;
    };
    // Values within 0.05 of zero lose their sign, so neither "+0.0" nor a negative zero is shown.
    for (const auto& c : {Case{-0.04, "0.0"}, Case{0.05, "0.0"}, Case{-0.05, "0.0"}, Case{-6, "\u22126.0"},
                          Case{3, "+3.0"}, Case{-96, "\u2212\u221E"}, Case{-kInf, "\u2212\u221E"},
                          Case{std::nan(""), "\u2212\u221E"}, Case{-95.94, "\u221295.9"}, Case{26, "+26.0"}})
        EXPECT_EQ(FaderTaper::label(c.db), c.label) << c.db;
}

TEST(FaderTaper, ParsesTypedText) {
    struct Case {
        const char* text;
        std::optional<double> db;
    };
    // Case and surrounding spaces do not matter and the unit is optional. Infinity means silence
    // with or without a sign, numbers are held to the limits, and text without exactly one number
    // gives no value.
    for (const auto& c : {
             Case{"  \u221212 dB  ", -12},
             Case{"+6db", 6},
             Case{"OFF", -kInf},
             Case{"-120", -kInf},
             Case{"40", 26},
             Case{"loud", std::nullopt},
             Case{"-inf", -kInf},
             Case{"\u221E", -kInf},
             Case{"-\u221E", -kInf},
             Case{"\u2212\u221E", -kInf},
             Case{"-Infinity", -kInf},
             Case{"Inf", -kInf},
             Case{"0.0", 0},
             Case{"", std::nullopt},
             Case{"dB", std::nullopt},
             Case{"nan", std::nullopt},
             Case{"-96", -kInf},
             Case{"-95.9", -95.9},
             Case{"+-5", std::nullopt},
             Case{"3 4", std::nullopt},
         })
        EXPECT_EQ(FaderTaper::parse(c.text), c.db) << "'" << c.text << "'";
}

TEST(FaderTaper, EveryTenthOfADecibelSurvivesItsLabel) {
    // Counting in whole tenths avoids the drift of adding 0.1 repeatedly. The range runs from the
    // last value above silence, -95.9, to the cap at 26.0.
    for (int tenths = -959; tenths <= 260; ++tenths) {
        const double db = tenths / 10.0;
        const auto back = FaderTaper::parse(FaderTaper::label(db));
        ASSERT_TRUE(back) << db;
        EXPECT_NEAR(*back, db, 1e-9) << FaderTaper::label(db);
    }
}
