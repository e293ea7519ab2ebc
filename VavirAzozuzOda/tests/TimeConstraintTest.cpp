/*
 * Checks how a period in seconds and a computation fraction become whole nanosecond ticks, and
 * that applying the policy still returns its values.
 */
#include "VavirAzozuzOda/compositor/TimeConstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace divezuz {
namespace {

TEST(TimeConstraint, PolicyInTicksWithCap) {
    auto render = TimeConstraint::policy(TimeConstraint::kRenderPeriodSeconds,
                                         TimeConstraint::kRenderComputationFraction);
    EXPECT_EQ(render.period, 16'666'666u);
    EXPECT_EQ(render.computation, 8'333'333u);
    EXPECT_EQ(render.constraint, render.period);
    EXPECT_TRUE(render.preemptible);

    // Ten seconds is 10,000,000,000 ticks and half of it 5,000,000,000. Both exceed 32 bits, so
    // each is capped by itself; half of the capped period would be 2,147,483,647.
    auto huge = TimeConstraint::policy(10, 0.5);
    EXPECT_EQ(huge.period, 4'294'967'295u);
    EXPECT_EQ(huge.computation, 4'294'967'295u);

    // Applying never fails, whatever the system grants.
    EXPECT_EQ(TimeConstraint::apply(TimeConstraint::kMixerPeriodSeconds,
                                    TimeConstraint::kMixerComputationFraction, QueuePriority::Default)
                  .period,
              21'333'333u);
}

} // namespace
} // namespace divezuz
