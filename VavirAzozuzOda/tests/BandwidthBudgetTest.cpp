/*
 * Checks the arithmetic of the bitrate budgets: what one stream may spend, what a set of
 * destinations needs together, and how a measured uplink compares with that need. The cases share
 * a small hand-built plan and hold no state between them.
 */
#include "VavirAzozuzOda/encoding/BandwidthBudget.h"
#include "VavirAzozuzOda/encoding/StreamBudget.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace divezuz;

TEST(StreamBudget, OverheadAndVideoCap) {
    EXPECT_EQ(StreamBudget::overheadKbps(30), 11);
    EXPECT_EQ(StreamBudget::overheadKbps(60), 15);
    EXPECT_EQ(StreamBudget::videoCap(6000, 160, 60), 5300);
    EXPECT_EQ(StreamBudget::videoCap(500, 160, 60), 300);
    // 5300 video + 160 audio + 15 overhead at 60 fps = 5475, which stays below the 6000 that gave
    // this cap.
    EXPECT_EQ(StreamBudget::totalKbps(5300, 160, 60), 5475);
}

namespace {
EncodingPlan planWithOneEncode() {
    EncodingPlan plan;
    EncodingProfile video;
    video.id = "E1";
    video.bitrateKbps = 6000;
    plan.profiles.push_back(video);
    plan.audioTracks.emplace_back("A1", 48000, 2, 160, 1);
    plan.assignments["d1"] = {"E1", "A1"};
    plan.assignments["d2"] = {"E1", "A1"};
    // Names an audio track the plan does not hold, so this assignment cannot be resolved.
    plan.assignments["broken"] = {"E1", "A9"};
    return plan;
}
} // namespace

TEST(BandwidthBudget, SumsOneCopyPerDestination) {
    const EncodingPlan plan = planWithOneEncode();
    EXPECT_EQ(BandwidthBudget::mbps(plan, {}), 0);
    // (6000 + 160) kbps × 1.06 = 6529.6 kbps.
    EXPECT_NEAR(BandwidthBudget::mbps(plan, {"d1"}), 6.5296, 1e-9);
    EXPECT_NEAR(BandwidthBudget::mbps(plan, {"d1", "d2"}), 2 * 6.5296, 1e-9);
    // A repeated destination is counted twice; the list is not reduced to distinct ids.
    EXPECT_NEAR(BandwidthBudget::mbps(plan, {"d1", "d1"}), 2 * 6.5296, 1e-9);
    EXPECT_EQ(BandwidthBudget::mbps(plan, {"broken", "nobody"}), 0);
}

TEST(BandwidthBudget, VerdictThresholds) {
    using V = BandwidthBudget::Verdict;
    struct Row {
        double budget;
        std::optional<double> measured;
        V verdict;
    };
    // With a budget of 10, a ratio of exactly 1.15 is still yellow and 1.14 is red. Zero,
    // negative, NaN and absent measurements count as no measurement.
    for (const Row& r : std::initializer_list<Row>{{10, 15, V::green},
                                                   {10, 11.5, V::yellow},
                                                   {10, 11.4, V::red},
                                                   {10, 10 * 1.15, V::yellow},
                                                   {10, 0, V::unknown},
                                                   {10, -3, V::unknown},
                                                   {10, std::nan(""), V::unknown},
                                                   {10, std::nullopt, V::unknown},
                                                   {0, 0.1, V::green}})
        EXPECT_EQ(BandwidthBudget::verdict(r.budget, r.measured), r.verdict)
            << r.budget << " " << r.measured.value_or(-1);
    EXPECT_EQ(toString(V::unknown), "unknown");
    EXPECT_EQ(verdictFromString("yellow"), V::yellow);
    EXPECT_FALSE(verdictFromString("amber"));
}
