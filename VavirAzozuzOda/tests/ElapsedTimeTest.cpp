/*
 * Checks the clock text for elapsed seconds: fractions are cut rather than rounded, hours run past
 * 24 without turning into days, and negative or NaN input reads as zero.
 */
#include "VavirAzozuzOda/model/ElapsedTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace divezuz {
namespace {

TEST(ElapsedTime, ClockStyleWithHoursFromTheFirstHourOn) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},
        {59.9, "00:59"},
        {61, "01:01"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3661.5, "1:01:01"},
        {25 * 3600 + 61, "25:01:01"},
        {100 * 3600, "100:00:00"},
        {-5, "00:00"},
        {std::nan(""), "00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatElapsed(seconds), text) << seconds;
    // Infinity has no fixed text here; it just must not give an empty one.
    EXPECT_FALSE(formatElapsed(std::numeric_limits<double>::infinity()).empty());
}

} // namespace
} // namespace divezuz
