#include "platform/pipewire/PipeWireCaptureTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace divezuz {
namespace {

constexpr std::uint32_t kFrames = 1024;
constexpr double kCycleNs = kFrames * 1e9 / 48'000;

struct Case {
    std::string name;
    std::vector<double> reported; ///< in cycles, one per buffer
    std::vector<double> stamped;  ///< in cycles
};

// Each buffer holds one cycle; the reports are what the server says when our callback runs.
TEST(PipeWireCaptureTimeline, StampsBuffersWhereTheyWereHeard) {
    const std::vector<Case> cases = {
        {"on time", {0, 1, 2, 3}, {0, 1, 2, 3}},
        // The callback for cycle 3 runs after cycle 4 began, and cycle 4's buffer follows at once.
        {"a late callback", {0, 1, 2, 4, 4, 5}, {0, 1, 2, 3, 4, 5}},
        // Cycle 3 never arrived: the buffer after the gap cannot know yet, the next one sits right.
        {"a lost buffer", {0, 1, 2, 4, 5, 6}, {0, 1, 2, 3, 5, 6}},
        {"three lost buffers", {0, 1, 5, 6, 7}, {0, 1, 2, 6, 7}},
        // The first callback ran late: the count is corrected down as soon as a report is earlier.
        {"a late start", {1, 1, 2, 3}, {1, 1, 2, 3}},
        {"the server jumps back", {100, 101, 50, 51}, {100, 101, 50, 51}},
        {"the server jumps ahead", {0, 1, 100, 101}, {0, 1, 100, 101}},
    };
    for (const auto& c : cases) {
        PipeWireCaptureTimeline timeline;
        std::vector<double> stamped;
        for (double r : c.reported)
            stamped.push_back(
                std::round(static_cast<double>(timeline.stamp(1e9 + r * kCycleNs, kFrames) - 1e9) / kCycleNs *
                           1000) /
                1000);
        EXPECT_EQ(stamped, c.stamped) << c.name;
    }
}

// A device clock running 100 ppm fast drifts a frame every quarter of a second: the count follows.
TEST(PipeWireCaptureTimeline, FollowsADriftingDeviceClock) {
    PipeWireCaptureTimeline timeline;
    double worst = 0;
    for (int i = 0; i < 20'000; ++i) {
        const double reported = 1e9 + i * kCycleNs * (1 + 1e-4);
        worst = std::max(worst, std::abs(static_cast<double>(timeline.stamp(reported, kFrames)) - reported));
    }
    EXPECT_LT(worst, 0.05 * kCycleNs);
}

} // namespace
} // namespace divezuz
