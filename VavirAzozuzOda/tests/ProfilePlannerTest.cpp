#include "VavirAzozuzOda/encoding/ProfilePlanner.h"
#include "VavirAzozuzOda/encoding/BandwidthBudget.h"
#include "VavirAzozuzOda/encoding/StreamBudget.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace divezuz;

namespace {

/// A platform with generous limits and no recommended floor, adjustable per test.
PlatformSpec openSpec(int maxVideoKbps = 50000) {
    PlatformSpec s = spec(Platform::custom);
    s.maxVideoKbps = maxVideoKbps;
    s.maxTotalKbps = 60000;
    return s;
}

DestinationRequest request(std::string id, PlatformSpec s, std::optional<CanvasID> canvas = std::nullopt,
                           VideoCodec codec = VideoCodec::h264, std::optional<int> maxKbps = std::nullopt,
                           int track = 1, std::optional<int> audioKbps = std::nullopt) {
    return DestinationRequest(std::move(id), std::move(s), canvas, codec, maxKbps, track, audioKbps);
}

/// Everything a destination's platform allows holds for the encodes it was given.
void expectWithinLimits(const EncodingPlan& plan, const std::vector<DestinationRequest>& requests,
                        const EncodingSettings& settings) {
    for (const auto& r : requests) {
        SCOPED_TRACE(r.id);
        auto video = plan.profile(r.id);
        auto audio = plan.audioTrack(r.id);
        ASSERT_TRUE(video && audio);
        const PlatformSpec& s = r.spec;
        EXPECT_EQ(video->canvas, r.canvas);
        EXPECT_NE(std::find(s.codecs.begin(), s.codecs.end(), video->codec), s.codecs.end());
        EXPECT_LE(video->bitrateKbps, s.maxVideoKbps);
        EXPECT_LE(StreamBudget::totalKbps(video->bitrateKbps, audio->bitrateKbps, video->fps),
                  s.maxTotalKbps * StreamBudget::margin);
        EXPECT_LE(video->fps, s.maxFPS);
        EXPECT_LE(std::min(video->width, video->height), s.maxHeight);
        EXPECT_LE(video->keyframeSeconds, s.keyframeSeconds);
        EXPECT_LE(audio->bitrateKbps, s.maxAudioKbps);
        EXPECT_EQ(audio->sampleRate, s.audioSampleRate);
        EXPECT_EQ(audio->mixTrack, r.audioTrack);
        if (s.requiresCBR) {
            EXPECT_EQ(video->rateControl, RateControl::cbr);
        }
        if (auto range =
                s.recommendedVideoRange(std::min(video->width, video->height), video->fps, video->codec)) {
            EXPECT_GE(video->bitrateKbps, std::min(range->lower, settings.canvas(r.canvas).bitrateKbps));
        }
    }
}

} // namespace

TEST(DestinationRequest, TakesThePlatformsCanvasAndOnlyCodecsItAccepts) {
    auto r = request("t", spec(Platform::twitch), std::nullopt, VideoCodec::hevc, std::nullopt, 9);
    EXPECT_EQ(r.canvas, CanvasID::landscape);
    EXPECT_EQ(r.codec, VideoCodec::h264);
    EXPECT_EQ(r.audioTrack, 6);
    EXPECT_EQ(request("v", spec(Platform::tiktok)).canvas, CanvasID::vertical);
    EXPECT_EQ(request("y", spec(Platform::youtube), CanvasID::vertical, VideoCodec::hevc).codec,
              VideoCodec::hevc);
    EXPECT_EQ(request("y", spec(Platform::youtube)), request("y", spec(Platform::kick)));
}

TEST(ProfilePlanner, ManyPlatformsAndBothCanvasesShareEncodesWithinTheirLimits) {
    const EncodingSettings settings;
    const std::vector<DestinationRequest> requests = {
        request("yt", spec(Platform::youtube)),
        request("twitch", spec(Platform::twitch)),
        request("kick", spec(Platform::kick)),
        request("fb", spec(Platform::facebook)),
        request("tiktok", spec(Platform::tiktok)),
        request("ig", spec(Platform::instagram)),
        request("ytv", spec(Platform::youtubeVertical)),
        request("yt-hevc", spec(Platform::youtube), CanvasID::landscape, VideoCodec::hevc),
    };
    for (EncodePolicy policy : allEncodePolicies) {
        SCOPED_TRACE(toString(policy));
        EncodingSettings s = settings;
        s.policy = policy;
        const EncodingPlan plan = ProfilePlanner::plan(requests, s);
        EXPECT_EQ(plan.assignments.size(), requests.size());
        EXPECT_LT(plan.profiles.size(), requests.size()); // some sharing happened
        expectWithinLimits(plan, requests, s);
        for (std::size_t i = 0; i < plan.profiles.size(); ++i)
            EXPECT_EQ(plan.profiles[i].id, "E" + std::to_string(i + 1));
        // Landscape encodes come first, H.264 before HEVC.
        EXPECT_EQ(plan.profiles.front().canvas, CanvasID::landscape);
        EXPECT_EQ(plan.profiles.front().codec, VideoCodec::h264);
        // Instagram's 44.1 kHz audio gets an encode of its own; the 48 kHz track 1 encode is A1.
        EXPECT_EQ(plan.audioTrack("yt")->id, "A1");
        EXPECT_EQ(plan.audioTrack("ig")->sampleRate, 44100);
        std::vector<std::string> ids;
        for (const auto& r : requests)
            ids.push_back(r.id);
        EXPECT_GT(BandwidthBudget::mbps(plan, ids), 0);
    }

    // Under efficiency, Kick and Facebook (CBR) join YouTube's 6000 kb/s encode, which turns CBR; Twitch's
    // cap lies below YouTube's recommended floor, so it gets an encode of its own.
    const EncodingPlan plan = ProfilePlanner::plan(requests, settings);
    EXPECT_EQ(plan.assignments.at("yt").video, "E1");
    EXPECT_EQ(plan.assignments.at("kick").video, "E1");
    EXPECT_EQ(plan.assignments.at("fb").video, "E1");
    EXPECT_EQ(plan.profile("yt")->bitrateKbps, 6000);
    EXPECT_EQ(plan.profile("yt")->rateControl, RateControl::cbr);
    EXPECT_EQ(plan.assignments.at("twitch").video, "E2");
    EXPECT_EQ(plan.profile("twitch")->bitrateKbps, 5300);
    // The vertical platforms share one encode; HEVC comes last of the landscape encodes.
    EXPECT_EQ(plan.assignments.at("tiktok").video, plan.assignments.at("ig").video);
    EXPECT_EQ(plan.assignments.at("tiktok").video, plan.assignments.at("ytv").video);
    EXPECT_EQ(plan.profile("yt-hevc")->id, "E3");
    EXPECT_EQ(plan.profiles.size(), 4u);
}

TEST(ProfilePlanner, ShortSideLimitScalesBothCanvases) {
    PlatformSpec s = openSpec();
    s.maxHeight = 720;
    const auto plan = ProfilePlanner::plan(
        {request("l", s, CanvasID::landscape), request("v", s, CanvasID::vertical)}, EncodingSettings{});
    EXPECT_EQ(plan.profile("l")->width, 1280);
    EXPECT_EQ(plan.profile("l")->height, 720);
    EXPECT_EQ(plan.profile("v")->width, 720);
    EXPECT_EQ(plan.profile("v")->height, 1280);
}

TEST(ProfilePlanner, SharingRuleDependsOnThePolicy) {
    const std::vector<DestinationRequest> requests = {request("a", openSpec(6000)),
                                                      request("b", openSpec(4500))};
    EncodingSettings s;
    auto shared = ProfilePlanner::plan(requests, s);
    ASSERT_EQ(shared.profiles.size(), 1u);
    EXPECT_EQ(shared.profiles[0].bitrateKbps, 4500);
    s.policy = EncodePolicy::maxQuality; // 6000 / 4500 = 1.33 is too wide a spread
    EXPECT_EQ(ProfilePlanner::plan(requests, s).profiles.size(), 2u);
    const std::vector<DestinationRequest> close = {request("a", openSpec(5000)),
                                                   request("b", openSpec(4000))};
    EXPECT_EQ(ProfilePlanner::plan(close, s).profiles.size(), 1u); // exactly 1.25
}

TEST(ProfilePlanner, RecommendedFloorKeepsYouTubeOutOfALowerGroup) {
    const auto plan = ProfilePlanner::plan(
        {request("low", openSpec(4500)), request("yt", spec(Platform::youtube))}, EncodingSettings{});
    ASSERT_EQ(plan.profiles.size(), 2u);
    EXPECT_EQ(plan.profile("low")->bitrateKbps, 4500);
    EXPECT_EQ(plan.profile("yt")->bitrateKbps, 6000);
}

TEST(ProfilePlanner, OrderKeyFrameCbrAndAudioEncodes) {
    PlatformSpec strict = openSpec();
    strict.requiresCBR = true;
    strict.keyframeSeconds = 1;
    EncodingSettings s;
    s.landscape.rateControl = RateControl::vbr;
    s.landscape.keyframeSeconds = 4;
    const auto plan =
        ProfilePlanner::plan({request("hevc", spec(Platform::youtube), CanvasID::landscape, VideoCodec::hevc),
                              request("loose", openSpec()), request("strict", strict, {}, {}, {}, 2),
                              request("quiet", openSpec(), {}, {}, 3000, 1, 96)},
                             s);
    ASSERT_EQ(plan.profiles.size(), 2u);
    EXPECT_EQ(plan.profiles[0].id, "E1");
    EXPECT_EQ(plan.profiles[0].codec, VideoCodec::h264);
    EXPECT_EQ(plan.assignments.at("hevc").video, "E2");
    const EncodingProfile& shared = plan.profiles[0];
    EXPECT_EQ(shared.rateControl, RateControl::cbr);
    EXPECT_EQ(shared.keyframeSeconds, 1);
    EXPECT_EQ(shared.bitrateKbps, 3000); // the user's own cap
    EXPECT_EQ(plan.profiles[1].rateControl, RateControl::vbr);
    EXPECT_EQ(plan.profiles[1].keyframeSeconds, 2);

    // A1 is the first 48 kHz track-1 destination's audio, made before any group's.
    ASSERT_EQ(plan.audioTracks.size(), 3u);
    EXPECT_EQ(plan.audioTracks[0], AudioTrackProfile("A1", 48000, 2, 160, 1));
    EXPECT_EQ(plan.audioTrack("strict")->mixTrack, 2);
    EXPECT_EQ(plan.audioTrack("quiet")->bitrateKbps, 96);
    EXPECT_EQ(plan.audioTrack("hevc")->id, "A1");
}

TEST(ProfilePlanner, EmptyRequestsGiveAnEmptyPlanAndRepeatedIdsReplace) {
    EXPECT_EQ(ProfilePlanner::plan({}, EncodingSettings{}), EncodingPlan{});
    const auto plan = ProfilePlanner::plan(
        {request("d", openSpec(), CanvasID::landscape), request("d", openSpec(), CanvasID::vertical)},
        EncodingSettings{});
    EXPECT_EQ(plan.assignments.size(), 1u);
    EXPECT_EQ(plan.profile("d")->canvas, CanvasID::vertical);
    EXPECT_FALSE(plan.profile("nobody"));
    EXPECT_FALSE(plan.audioTrack("nobody"));
}
