// The "Views" figure: the average render time of the view targets, while views are being drawn.
#include "VavirAzozuzOda/compositor/FrameStatistics.h"
#include "platform/hostclock/HostClock.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

TEST(FrameStatistics, AViewPauseClearsTheViewFigureAndTheAverageStartsOver) {
    FrameStatistics statistics;
    const std::uint64_t t0 = HostClock::ticks(100);
    const auto later = [&](double seconds) { return t0 + HostClock::ticks(seconds); };
    statistics.recordViewFrame(8, t0);
    statistics.recordViewFrame(8, later(0.1));
    EXPECT_DOUBLE_EQ(statistics.snapshot(later(0.2)).avgViewRenderMs, 8);
    EXPECT_DOUBLE_EQ(statistics.snapshot(later(0.1 + FrameStatistics::viewStaleSeconds)).avgViewRenderMs, 8);
    // Only canvas previews on screen: no view is drawn, and the figure says so instead of freezing.
    const auto quiet = statistics.snapshot(later(60));
    EXPECT_DOUBLE_EQ(quiet.avgViewRenderMs, 0);
    EXPECT_EQ(quiet.viewFramesRendered, 2);
    // The next view drawn starts a new average rather than blending in the old one.
    statistics.recordViewFrame(2, later(61));
    EXPECT_DOUBLE_EQ(statistics.snapshot(later(61)).avgViewRenderMs, 2);
    EXPECT_EQ(statistics.snapshot(later(61)).viewFramesRendered, 3);
}

} // namespace
} // namespace divezuz
