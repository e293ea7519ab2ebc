/*
 * Checks a time kept as a fraction, value over timescale in seconds, with flags for the invalid,
 * indefinite and infinite cases. Sums and comparisons across timescales are held to exact integer
 * results. Where a result cannot be exact it is rounded and hasBeenRounded says so, and where it
 * is too large it becomes an infinity of the matching sign. Special values run through the same
 * operators as numbers, so the tests also fix which of them wins.
 */
#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace divezuz;

namespace {

// Negated for the negative end as well, which fits because int64 reaches one further below zero
// than above it.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

} // namespace

TEST(MediaTime, SpecialValuesAndValidity) {
    EXPECT_FALSE(MediaTime{}.isValid());
    EXPECT_FALSE(MediaTime::invalid().isValid());
    EXPECT_FALSE(MediaTime::make(1, 0).isValid());
    EXPECT_FALSE(MediaTime::make(1, -600).isValid());
    EXPECT_TRUE(MediaTime::make(1, 600).isNumeric());
    // Naming a value and a timescale gives a numeric time, while empty braces give an invalid one.
    // The extra parentheses keep the macro from splitting its argument at the comma.
    EXPECT_TRUE((MediaTime{3, 600}.isNumeric()));
    EXPECT_TRUE(MediaTime::positiveInfinity().isPositiveInfinity());
    EXPECT_FALSE(MediaTime::positiveInfinity().isNumeric());
    EXPECT_TRUE(MediaTime::zero().isNumeric());
    // NaN is unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_EQ(MediaTime::positiveInfinity().seconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(MediaTime::make(-1001, 30000).seconds(), -1001.0 / 30000);
}

TEST(MediaTime, AdditionAcrossTimescalesIsExact) {
    // Summing 1/30000-based NTSC frames with 1/48000 audio over an hour must not drift.
    MediaTime video = MediaTime::zero();
    MediaTime audio = MediaTime::zero();
    const auto frame = MediaTime::make(1001, 30000);
    const auto buffer = MediaTime::make(1024, 48000);
    // 30000 frames of 1001/30000 s make exactly 1001 s, and 1875 buffers of 1024/48000 s make
    // exactly 40 s. One rounded step would break the equality.
    for (int i = 0; i < 30000; ++i)
        video = video + frame;
    for (int i = 0; i < 1875; ++i)
        audio = audio + buffer;
    EXPECT_EQ(video, MediaTime::make(1001, 1));
    EXPECT_EQ(audio, MediaTime::make(40, 1));
    EXPECT_FALSE(video.hasBeenRounded());

    const auto sum = MediaTime::make(1, 600) + MediaTime::make(1, 48000);
    // 48000 is a multiple of 600, so it serves as the common timescale: 1/600 becomes 80/48000,
    // and one more makes 81.
    EXPECT_EQ(sum.timescale, 48000);
    EXPECT_EQ(sum.value, 81);
    const auto difference = MediaTime::make(1, 3) - MediaTime::make(1, 2);
    EXPECT_EQ(difference, MediaTime::make(-1, 6));
}

TEST(MediaTime, AdditionWithUnrepresentableCommonTimescaleRounds) {
    // lcm(44100, 1e9) does not fit 32 bits: the result uses the finer timescale and says so.
    const auto sum = MediaTime::make(1, 44100) + MediaTime::make(1, 1'000'000'000);
    EXPECT_EQ(sum.timescale, 1'000'000'000);
    EXPECT_EQ(sum.value, 22677); // 22675.74 ns + 1 ns, rounded to the nearest ns
    EXPECT_TRUE(sum.hasBeenRounded());
}

TEST(MediaTime, AdditionWithSpecialValues) {
    struct Case {
        MediaTime lhs, rhs;
        MediaTime sum, difference;
    };
    const auto one = MediaTime::make(1, 1);
    const auto inf = MediaTime::positiveInfinity();
    const auto ninf = MediaTime::negativeInfinity();
    const auto indef = MediaTime::indefinite();
    const auto bad = MediaTime::invalid();
    // Each row gives left, right, sum and difference. Invalid wins over everything, indefinite
    // over numbers, and infinities that cancel out give indefinite. One minus infinity is negative
    // infinity.
    const Case cases[] = {
        {one, inf, inf, ninf},   {inf, one, inf, inf},      {inf, inf, inf, indef},
        {inf, ninf, indef, inf}, {ninf, ninf, ninf, indef}, {indef, one, indef, indef},
        {bad, one, bad, bad},    {one, bad, bad, bad},      {bad, inf, bad, bad},
    };
    for (const auto& c : cases) {
        const auto s = c.lhs + c.rhs;
        const auto d = c.lhs - c.rhs;
        EXPECT_TRUE(s == c.sum && s.isValid() == c.sum.isValid()) << c.lhs.flags << "+" << c.rhs.flags;
        EXPECT_TRUE(d == c.difference && d.isValid() == c.difference.isValid())
            << c.lhs.flags << "-" << c.rhs.flags;
    }
}

TEST(MediaTime, OverflowBecomesInfinity) {
    EXPECT_TRUE((MediaTime::make(int64Max, 1) + MediaTime::make(1, 1)).isPositiveInfinity());
    // Takes away 2 because -int64Max - 1 still fits: it is the smallest int64.
    EXPECT_TRUE((MediaTime::make(-int64Max, 1) - MediaTime::make(2, 1)).isNegativeInfinity());
    EXPECT_TRUE(MediaTime::make(int64Max / 2, 1).convertScale(1000).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::make(int64Max, 1).multipliedBy(2).isPositiveInfinity());
    // The sign of the product picks the infinity, not the sign of the time.
    EXPECT_TRUE(MediaTime::make(int64Max, 1).multipliedBy(-2).isNegativeInfinity());
    EXPECT_EQ(MediaTime::make(3, 600).multipliedBy(200), MediaTime::make(1, 1));
    EXPECT_TRUE(MediaTime::positiveInfinity().multipliedBy(0).isIndefinite());
}

TEST(MediaTime, ComparesExactlyAcrossTimescales) {
    EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(2, 4));
    EXPECT_EQ(MediaTime::make(0, 1), MediaTime::make(0, 90000));
    // 1001/30000 is about 0.03337 and 1/29 about 0.03448, although the first has by far the larger
    // value field.
    EXPECT_LT(MediaTime::make(1001, 30000), MediaTime::make(1, 29));
    // These differ by one part in about 10^18: doubles would call them equal.
    EXPECT_LT(MediaTime::make(int64Max - 1, 1'000'000'000), MediaTime::make(int64Max, 1'000'000'000));
    // The same value over a smaller timescale is a longer time.
    EXPECT_GT(MediaTime::make(int64Max, 999'999'999), MediaTime::make(int64Max, 1'000'000'000));

    // −∞ < numbers < +∞ < indefinite < invalid
    const MediaTime ordered[] = {MediaTime::negativeInfinity(), MediaTime::make(-int64Max, 1),
                                 MediaTime::make(int64Max, 1),  MediaTime::positiveInfinity(),
                                 MediaTime::indefinite(),       MediaTime::invalid()};
    // Comparing neighbours is enough to show the order, and the bound keeps i + 1 inside the
    // array.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_LT(ordered[i], ordered[i + 1]) << i;
    // Unlike NaN, two invalid times are equal, so every kind of time has a place in the order.
    EXPECT_EQ(MediaTime::invalid(), MediaTime{});
    EXPECT_EQ(MediaTime::positiveInfinity(), MediaTime::positiveInfinity());
    EXPECT_EQ(minimum(MediaTime::make(1, 2), MediaTime::make(1, 3)), MediaTime::make(1, 3));
    EXPECT_EQ(maximum(MediaTime::make(1, 2), MediaTime::positiveInfinity()), MediaTime::positiveInfinity());
}

TEST(MediaTime, ConvertScaleRoundsAsAsked) {
    // 601/600 is just over 1, so the directed modes part ways: away from zero gives 2 and toward
    // negative infinity gives 1. For -601, toward positive infinity gives -1 and toward negative
    // infinity -2. The 1200 row is exactly 2 s and must not be pushed up to 3.
    struct Case {
        std::int64_t value;
        MediaTimeRounding rounding;
        std::int64_t expected;
    };
    // value/600 converted to timescale 1: 900 is 1.5 s, 899 is 1.498 s.
    const Case cases[] = {
        {900, MediaTimeRounding::HalfAwayFromZero, 2},
        {-900, MediaTimeRounding::HalfAwayFromZero, -2},
        {899, MediaTimeRounding::HalfAwayFromZero, 1},
        {899, MediaTimeRounding::TowardZero, 1},
        {-899, MediaTimeRounding::TowardZero, -1},
        {601, MediaTimeRounding::AwayFromZero, 2},
        {-601, MediaTimeRounding::AwayFromZero, -2},
        {601, MediaTimeRounding::TowardPositiveInfinity, 2},
        {-601, MediaTimeRounding::TowardPositiveInfinity, -1},
        {601, MediaTimeRounding::TowardNegativeInfinity, 1},
        {-601, MediaTimeRounding::TowardNegativeInfinity, -2},
        {1200, MediaTimeRounding::AwayFromZero, 2},
    };
    for (const auto& c : cases) {
        const auto converted = MediaTime::make(c.value, 600).convertScale(1, c.rounding);
        EXPECT_EQ(converted.value, c.expected) << c.value << " rounding " << static_cast<int>(c.rounding);
        EXPECT_EQ(converted.timescale, 1);
        // Only a division with a remainder counts as rounding. A negative value leaves a negative
        // remainder, which is still not zero, so one test serves both signs.
        EXPECT_EQ(converted.hasBeenRounded(), c.value % 600 != 0) << c.value;
    }
    EXPECT_EQ(MediaTime::make(1, 30).convertScale(90000).value, 3000);
    // A timescale of zero gives an invalid time, whereas the infinity below keeps its kind through
    // a conversion.
    EXPECT_FALSE(MediaTime::make(1, 30).convertScale(0).isValid());
    EXPECT_TRUE(MediaTime::positiveInfinity().convertScale(600).isPositiveInfinity());
    EXPECT_FALSE(MediaTime::invalid().convertScale(600).isValid());
}

TEST(MediaTime, MakeWithSeconds) {
    const auto t = MediaTime::makeWithSeconds(1.5, 600);
    EXPECT_EQ(t.value, 900);
    EXPECT_EQ(t.timescale, 600);
    EXPECT_FALSE(t.hasBeenRounded());
    const auto third = MediaTime::makeWithSeconds(1.0 / 3, 1000);
    // A third of a second is 333.33 thousandths, so the value becomes 333 and the loss is flagged.
    EXPECT_EQ(third.value, 333);
    EXPECT_TRUE(third.hasBeenRounded());
    // -0.0025 s is -2.5 thousandths, which goes to -3 and not to -2.
    EXPECT_EQ(MediaTime::makeWithSeconds(-0.0025, 1000).value, -3); // halves away from zero
    EXPECT_FALSE(MediaTime::makeWithSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(MediaTime::makeWithSeconds(1, 0).isValid());
    EXPECT_TRUE(MediaTime::makeWithSeconds(INFINITY, 600).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::makeWithSeconds(-INFINITY, 600).isNegativeInfinity());
    // Finite, but 1e300 times 600 does not fit an int64, so it ends up the same as a real
    // infinity.
    EXPECT_TRUE(MediaTime::makeWithSeconds(1e300, 600).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::makeWithSeconds(-1e300, 600).isNegativeInfinity());
}
