/*
 * Checks the transition settings and the timing computed from them. A spec holds the kind, the
 * length in milliseconds and a stinger's cut point; seconds() turns these into time on air, and
 * forChange() combines them with a start time and a video length into a timing. The timing then
 * answers how far along a moment is and whether the new scene shows. Bad input such as NaN, zero
 * or negative lengths is expected to end in fixed fallback values.
 */
#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "VavirAzozuzOda/model/TransitionTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace divezuz;

namespace {
// Every call makes a spec with a fresh id, so two results with the same kind and length still
// differ in id.
TransitionSpec spec(TransitionKind kind, std::int64_t ms) {
    TransitionSpec s;
    s.kind = kind;
    s.durationMs = ms;
    return s;
}
} // namespace

TEST(TransitionKind, RawTextNamesAndDurationFlag) {
    for (auto k : allTransitionKinds)
        EXPECT_EQ(transitionKindFromString(toString(k)), k);
    for (auto d : allTransitionDirections)
        EXPECT_EQ(transitionDirectionFromString(toString(d)), d);
    for (auto p : allLumaPatterns)
        EXPECT_EQ(lumaPatternFromString(toString(p)), p);
    // Parsing is case-sensitive, and unknown text gives an empty result.
    EXPECT_FALSE(transitionKindFromString("Fade"));
    EXPECT_EQ(displayName(TransitionKind::lumaWipe), "Luma Wipe");
    EXPECT_EQ(displayName(LumaPattern::barnDoor), "Barn door");
    EXPECT_FALSE(hasDuration(TransitionKind::cut));
    EXPECT_FALSE(hasDuration(TransitionKind::stinger));
    EXPECT_TRUE(hasDuration(TransitionKind::swipe));
}

TEST(TransitionSpec, DefaultsAndSharedCut) {
    TransitionSpec a, b;
    EXPECT_NE(a.id, b.id) << "every spec gets a fresh id";
    EXPECT_EQ(a.kind, TransitionKind::fade);
    EXPECT_EQ(a.durationMs, 300);
    EXPECT_EQ(a.lumaSoftness, 0.1);
    EXPECT_EQ(a.stingerCutMs, 500);
    EXPECT_FALSE(a.stinger);

    // Unlike a default spec, the cut keeps one id across calls, which lets it be compared as a
    // whole.
    EXPECT_EQ(TransitionSpec::cut().id, TransitionSpec::cut().id);
    EXPECT_EQ(TransitionSpec::cut().durationMs, 0);
    const auto& quick = TransitionSettings::defaultQuick();
    ASSERT_EQ(quick.size(), 4u);
    EXPECT_EQ(quick[0], TransitionSpec::cut());
    EXPECT_EQ(quick[1].kind, TransitionKind::fade);
    EXPECT_EQ(quick[2].durationMs, 500);
    EXPECT_EQ(quick[3].kind, TransitionKind::lumaWipe);
    EXPECT_EQ(quick[3].durationMs, 800);
    // The quick list also keeps its ids from call to call.
    EXPECT_EQ(TransitionSettings::defaultQuick()[2].id, quick[2].id);

    TransitionSettings settings;
    EXPECT_EQ(settings.current.kind, TransitionKind::fade);
    EXPECT_EQ(settings.current.durationMs, 300);
    EXPECT_EQ(settings.quick, quick);
}

TEST(TransitionSpec, Labels) {
    // Milliseconds are shown as seconds without trailing zeros, so 2000 reads "2 s". Cut and
    // stinger leave the length out, and a negative length is printed as it stands, not clamped.
    const std::tuple<TransitionKind, std::int64_t, const char*> cases[] = {
        {TransitionKind::fade, 300, "Fade 0.3 s"},  {TransitionKind::lumaWipe, 800, "Luma Wipe 0.8 s"},
        {TransitionKind::slide, 2000, "Slide 2 s"}, {TransitionKind::fade, 1500, "Fade 1.5 s"},
        {TransitionKind::fade, 0, "Fade 0 s"},      {TransitionKind::cut, 700, "Cut"},
        {TransitionKind::stinger, 1234, "Stinger"}, {TransitionKind::swipe, -2000, "Swipe -2 s"},
    };
    for (auto [kind, ms, label] : cases)
        EXPECT_EQ(spec(kind, ms).label(), label);
}

TEST(TransitionSpec, SecondsOnAir) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(spec(TransitionKind::cut, 900).seconds(3.0), 0);
    // Lengths other than a cut's are raised to at least 0.05 s, so 10 ms becomes 0.05.
    EXPECT_EQ(spec(TransitionKind::fade, 10).seconds(), 0.05);
    EXPECT_EQ(spec(TransitionKind::fade, -500).seconds(), 0.05);
    EXPECT_EQ(spec(TransitionKind::stinger, 300).seconds(2.4), 2.4);
    EXPECT_EQ(spec(TransitionKind::stinger, 300).seconds(0.01), 0.05);
    // A NaN video length falls to the minimum, not to the spec's own 300 ms, which is used only
    // when no length is passed.
    EXPECT_EQ(spec(TransitionKind::stinger, 300).seconds(nan), 0.05);
    EXPECT_EQ(spec(TransitionKind::stinger, 300).seconds(), 0.3);
    EXPECT_EQ(spec(TransitionKind::slide, 500).seconds(9.0), 0.5)
        << "only a stinger takes the video's length";
}

TEST(TransitionTiming, ProgressFinishAndTarget) {
    TransitionTiming t(10, 0);
    // A zero length is raised to 0.0001 s, so progress never divides by zero.
    EXPECT_EQ(t.duration, 0.0001);
    EXPECT_EQ(t.progress(9), 0);
    EXPECT_EQ(t.progress(11), 1);
    EXPECT_TRUE(t.isFinished(10.0001));
    EXPECT_FALSE(t.isFinished(9.99));

    TransitionTiming half(10, 1);
    EXPECT_DOUBLE_EQ(half.progress(10.25), 0.25);
    // With no cut point given, the target shows from halfway: 10 + 1 / 2 = 10.5, that moment
    // included.
    EXPECT_FALSE(half.showsTarget(10.49));
    EXPECT_TRUE(half.showsTarget(10.5));
    EXPECT_TRUE(half.showsTarget(50));
    EXPECT_FALSE(half.showsTarget(9));
    EXPECT_EQ(half.progress(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_FALSE(half.showsTarget(std::numeric_limits<double>::quiet_NaN()));

    // The third argument is the cut point in seconds after the start, so the scene switches at
    // 10.5 although halfway would be 11.
    TransitionTiming stinger(10, 2, 0.5);
    EXPECT_FALSE(stinger.showsTarget(10.4999));
    EXPECT_TRUE(stinger.showsTarget(10.5));

    EXPECT_EQ(TransitionTiming(0, 0.3).frameCount(30), 9);
    EXPECT_EQ(TransitionTiming(0, 0.3).frameCount(60), 18);
    // 1.01 s at 30 frames per second is 30.3 frames, and the part frame counts as a whole one.
    EXPECT_EQ(TransitionTiming(0, 1.01).frameCount(30), 31);
    EXPECT_EQ(TransitionTiming(0, std::numeric_limits<double>::quiet_NaN()).duration, 0.0001);

    // The cut point takes part in equality.
    EXPECT_NE(TransitionTiming(1, 2), TransitionTiming(1, 2, 0.5));
    EXPECT_EQ(TransitionTiming(1, 2, 0.5), TransitionTiming(1, 2, 0.5));
}

TEST(TransitionTiming, FormedFromTheSpecOfAProgramChange) {
    EXPECT_FALSE(TransitionTiming::forChange(TransitionSpec::cut(), 5, 2.0));
    EXPECT_EQ(TransitionTiming::forChange(spec(TransitionKind::slide, 500), 5, std::nullopt),
              TransitionTiming(5, 0.5));
    // The fade's zero length becomes the 0.05 s minimum, and the 3 s video length is ignored
    // because this is no stinger.
    EXPECT_EQ(TransitionTiming::forChange(spec(TransitionKind::fade, 0), 5, 3.0), TransitionTiming(5, 0.05));

    auto stinger = spec(TransitionKind::stinger, 300);
    EXPECT_FALSE(TransitionTiming::forChange(stinger, 5, std::nullopt)) << "no prepared video shows as a cut";
    // The length comes from the video, and the default cut point of 500 ms becomes 0.5 s.
    EXPECT_EQ(TransitionTiming::forChange(stinger, 5, 2.0), TransitionTiming(5, 2.0, 0.5));
    stinger.stingerCutMs = 4000;
    EXPECT_EQ(TransitionTiming::forChange(stinger, 5, 2.0), TransitionTiming(5, 2.0, 2.0))
        << "cut within the video";
    // The video length is raised to 0.05 s first and the 4 s cut point is then limited to it, so
    // both end at 0.05.
    EXPECT_EQ(TransitionTiming::forChange(stinger, 5, 0.01), TransitionTiming(5, 0.05, 0.05));
}

TEST(TransitionTiming, Easing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Inputs outside 0 to 1 are clamped and NaN gives 0. At 0.25 the first curve fits 4t³ = 0.0625
    // and the second t²(3 − 2t) = 0.0625 × 2.5 = 0.15625.
    const std::tuple<double, double, double> cases[] = {
        // t, easeInOut, smoothstep
        {-1, 0, 0}, {0, 0, 0},   {0.25, 0.0625, 0.15625}, {0.5, 0.5, 0.5}, {0.75, 0.9375, 0.84375}, {1, 1, 1},
        {2, 1, 1},  {nan, 0, 0},
    };
    for (auto [t, ease, smooth] : cases) {
        EXPECT_DOUBLE_EQ(TransitionTiming::easeInOut(t), ease) << t;
        EXPECT_DOUBLE_EQ(TransitionTiming::smoothstep(t), smooth) << t;
    }
}
