/*
 * Checks host time, in which a tick behaves as one nanosecond, the thread policy computed in those
 * ticks, and a box around a plain value. Seconds are turned into ticks, on to MediaTime and back
 * to seconds, so a loss in either direction shows up.
 */
#include "VavirAzozuzOda/compositor/HostTime.h"
#include "VavirAzozuzOda/compositor/TimeConstraint.h"
#include "VavirAzozuzOda/compositor/UncheckedBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace divezuz {
namespace {

TEST(HostTime, ConvertsBetweenTicksAndSeconds) {
    EXPECT_EQ(HostTime::ticks(-1), 0u);
    EXPECT_EQ(HostTime::ticks(std::numeric_limits<double>::quiet_NaN()), 0u);
    // Large inputs saturate: two billion seconds gives the same count as one billion.
    EXPECT_EQ(HostTime::ticks(2e9), HostTime::ticks(1e9));
    EXPECT_NEAR(HostTime::seconds(HostTime::ticks(1.5)), 1.5, 1e-9);
    EXPECT_EQ(HostTime::seconds(0), 0.0);
    EXPECT_EQ(HostTime::ticks(0.0000000019), 1u); // truncated, not rounded

    MediaTime quarter = mediaTimeFromSeconds(0.25);
    EXPECT_EQ(quarter.timescale, 1'000'000'000);
    EXPECT_EQ(quarter.value, 250'000'000);
    EXPECT_EQ(quarter.seconds(), 0.25);

    MediaTime host = HostTime::mediaTime(HostTime::ticks(2));
    EXPECT_EQ(host.seconds(), 2.0);
}

TEST(HostTime, WaitsUntilAnAbsoluteTickCount) {
    std::uint64_t start = HostTime::now();
    std::uint64_t deadline = start + HostTime::ticks(0.002);
    HostTime::wait(deadline);
    EXPECT_GE(HostTime::now(), deadline);
    HostTime::wait(start); // already passed: returns at once
    EXPECT_GE(HostTime::nowMediaTime().seconds(), HostTime::seconds(deadline));
}

TEST(TimeConstraint, PolicyInTicksWithCap) {
    auto render = TimeConstraint::policy(TimeConstraint::kRenderPeriodSeconds,
                                         TimeConstraint::kRenderComputationFraction);
    // A 60th of a second is 16,666,666.67 ticks; the fraction is cut off, not rounded up.
    EXPECT_EQ(render.period, 16'666'666u);
    EXPECT_EQ(render.computation, 8'333'333u);
    EXPECT_EQ(render.constraint, render.period);
    EXPECT_TRUE(render.preemptible);

    // Ten seconds is 10,000,000,000 ticks, and half of that is still above the 32-bit maximum.
    // Period and computation are capped separately, so both end at 4,294,967,295.
    auto huge = TimeConstraint::policy(10, 0.5);
    EXPECT_EQ(huge.period, 4'294'967'295u);
    EXPECT_EQ(huge.computation, 4'294'967'295u);

    // Applying never fails, whatever the system grants.
    EXPECT_EQ(TimeConstraint::apply(TimeConstraint::kMixerPeriodSeconds,
                                    TimeConstraint::kMixerComputationFraction, QueuePriority::Default)
                  .period,
              21'333'333u);
}

TEST(UncheckedBox, CarriesAValue) {
    UncheckedBox<int> box(4);
    box.value += 1;
    EXPECT_EQ(box.value, 5);
}

} // namespace
} // namespace divezuz
