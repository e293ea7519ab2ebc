#include "VavirAzozuzOda/compositor/ShownScale.h"

#include "platform/hostclock/HostClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace divezuz {
namespace {

constexpr std::uint64_t ms(double milliseconds) {
    return std::uint64_t(milliseconds * 1e6);
}

// What the producer is told, picture by picture, as uses say how small they draw it: a larger size at
// once, a smaller one only after the larger went unasked for a second, whole again once nobody draws it.
TEST(ShownScale, FollowsTheLargestUseAndLetsGoSlowly) {
    struct Step {
        double at;                                   // ms
        std::vector<std::pair<double, double>> said; // by the uses since the picture before
        std::pair<double, double> made;
    };
    const Step steps[] = {
        {0, {}, {1, 1}},                              // nobody has said: whole
        {33, {{0.25, 0.5}}, {0.25, 0.5}},             // the first use's size at once
        {66, {{0.25, 0.5}, {0.5, 0.25}}, {0.5, 0.5}}, // two uses: each side the larger
        {100, {{0.25, 0.5}}, {0.5, 0.5}},             // the wider one missed a frame: kept
        {900, {{0.25, 0.5}}, {0.5, 0.5}},
        {1100, {{0.25, 0.5}}, {0.25, 0.5}}, // unasked for over a second: let go
        {1133, {{2, 0.75}}, {1, 0.75}},     // drawn larger than its size: whole across
        {1166, {}, {1, 0.75}},              // a picture between two frames keeps it
        {2200, {}, {1, 1}},                 // nobody has drawn it for a second: whole
        {2233, {{0.3, 0.3}}, {0.3, 0.3}},   // shown again: its size at once
    };
    ShownScale shown;
    for (const Step& s : steps) {
        for (const auto& [across, up] : s.said)
            shown.note(across, up);
        const ShownScale::Fraction made = shown.take(ms(1000 + s.at));
        EXPECT_NEAR(made.across, s.made.first, 1.0 / 65536) << "at " << s.at << " ms";
        EXPECT_NEAR(made.up, s.made.second, 1.0 / 65536) << "at " << s.at << " ms";
        EXPECT_GE(made.across, s.made.first) << "never below what a use draws";
        EXPECT_GE(made.up, s.made.second);
    }
}

TEST(ShownScale, NonsenseCountsAsWhole) {
    ShownScale shown;
    shown.note(0, -1);
    ShownScale::Fraction made = shown.take(ms(10));
    EXPECT_EQ(made.across, 1);
    EXPECT_EQ(made.up, 1);
    shown.note(std::numeric_limits<double>::quiet_NaN(), 0.25);
    made = shown.take(ms(20));
    EXPECT_EQ(made.across, 1);
    EXPECT_EQ(made.up, 1) << "kept whole: the smaller up was asked for only now";
}

} // namespace
} // namespace divezuz
