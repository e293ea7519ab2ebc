// The output's health rules on their own: stalls, reconnects, and congestion with its hysteresis.
#include "VavirAzozuzOda/output/OutputHealthWatch.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

using K = OutputState::Kind;
using Verdict = OutputHealthWatch::Verdict;

// The limits are 3 seconds to stall and 10 to reconnect. tick() only returns a verdict, so the
// test passes in the state that each verdict would lead to.
TEST(OutputHealthWatch, UnacceptedSendsStallThenReconnect) {
    OutputHealthWatch watch(3, 10);
    EXPECT_EQ(watch.tick(K::live, true, 2.9, 0, 0), Verdict::none);
    EXPECT_EQ(watch.tick(K::live, true, 3.1, 0, 0), Verdict::stalled);
    EXPECT_EQ(watch.tick(K::stalled, true, 10.1, 0, 0), Verdict::reconnect);
    EXPECT_EQ(watch.tick(K::live, false, 60, 0, 0), Verdict::none) << "nothing sent, nothing to wait for";
}

TEST(OutputHealthWatch, CongestionNeedsTwoSecondsAndEndsBelowAQuarterSecond) {
    OutputHealthWatch watch(3, 10);
    // The queue is first seen at 600 ms at time 100.0. After 1.5 seconds nothing is reported,
    // after 2.5 it is congestion.
    EXPECT_EQ(watch.tick(K::live, false, 0, 600, 100.0), Verdict::none);
    EXPECT_EQ(watch.tick(K::live, false, 0, 600, 101.5), Verdict::none);
    EXPECT_EQ(watch.tick(K::live, false, 0, 600, 102.5), Verdict::congested);
    // 300 ms is still above the 250 ms mark for recovery, so the state holds; 200 ms ends it. The
    // distance between the marks stops the state from flickering.
    EXPECT_EQ(watch.tick(K::congested, false, 0, 300, 103.0), Verdict::none) << "between the two marks";
    EXPECT_EQ(watch.tick(K::congested, false, 0, 200, 103.5), Verdict::recovered);
    EXPECT_EQ(watch.tick(K::live, false, 0, 600, 104.0), Verdict::none) << "the two seconds start again";

    OutputHealthWatch stalled(3, 10);
    EXPECT_EQ(stalled.tick(K::stalled, false, 0, 600, 0), Verdict::none);
    EXPECT_EQ(stalled.tick(K::stalled, false, 0, 600, 5), Verdict::none) << "only a live output congests";
}

} // namespace
} // namespace divezuz
