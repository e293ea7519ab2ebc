#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "rtmp/RTMPEndpoint.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(Platform, RawValuesRoundTripInCatalogueOrder) {
    const std::string_view raw[] = {"youtube", "youtubeVertical", "twitch",   "kick",
                                    "tiktok",  "instagram",       "facebook", "custom"};
    ASSERT_EQ(PlatformSpec::table().size(), allPlatforms.size());
    for (std::size_t i = 0; i < allPlatforms.size(); ++i) {
        EXPECT_EQ(toString(allPlatforms[i]), raw[i]);
        EXPECT_EQ(platformFromString(raw[i]), allPlatforms[i]);
        EXPECT_EQ(spec(allPlatforms[i]).platform, allPlatforms[i]);
    }
    EXPECT_FALSE(platformFromString("youtube2"));
    EXPECT_FALSE(platformFromString("YouTube"));
}

TEST(PlatformSpec, CatalogueLimits) {
    struct Row {
        Platform platform;
        std::string_view displayName;
        CanvasID canvas;
        std::vector<VideoCodec> codecs;
        int maxVideo, recommended, maxTotal;
        bool cbr;
        int maxAudio, fps, height, sampleRate, audio;
        bool tls, sessionKeys, hasDefaultServer;
        std::optional<double> maxHours;
    };
    using enum CanvasID;
    const auto h264 = VideoCodec::h264, hevc = VideoCodec::hevc;
    const Row rows[] = {
        {Platform::youtube,
         "YouTube",
         landscape,
         {h264, hevc},
         51000,
         12000,
         51500,
         false,
         384,
         60,
         2160,
         48000,
         160,
         false,
         false,
         true,
         12},
        {Platform::youtubeVertical,
         "YouTube vertical",
         vertical,
         {h264},
         51000,
         4000,
         51500,
         false,
         384,
         60,
         2160,
         48000,
         160,
         false,
         false,
         true,
         12},
        {Platform::twitch,
         "Twitch",
         landscape,
         {h264},
         6000,
         6000,
         6000,
         true,
         160,
         60,
         1080,
         48000,
         160,
         false,
         false,
         true,
         48},
        {Platform::kick,
         "Kick",
         landscape,
         {h264},
         8000,
         6000,
         8000,
         true,
         320,
         60,
         1080,
         48000,
         160,
         true,
         false,
         false,
         48},
        {Platform::tiktok,
         "TikTok",
         vertical,
         {h264},
         8000,
         4000,
         8000,
         false,
         256,
         60,
         1080,
         48000,
         128,
         false,
         true,
         false,
         std::nullopt},
        {Platform::instagram,
         "Instagram",
         vertical,
         {h264},
         6000,
         4000,
         6250,
         false,
         256,
         60,
         1080,
         44100,
         128,
         true,
         true,
         false,
         4},
        {Platform::facebook,
         "Facebook",
         landscape,
         {h264},
         9000,
         6000,
         9250,
         true,
         256,
         60,
         1080,
         48000,
         128,
         true,
         false,
         true,
         8},
        {Platform::custom,
         "Custom RTMP",
         landscape,
         {h264, hevc},
         50000,
         6000,
         50000,
         false,
         320,
         60,
         2160,
         48000,
         160,
         false,
         false,
         false,
         std::nullopt},
    };
    for (const auto& r : rows) {
        const auto& s = spec(r.platform);
        SCOPED_TRACE(toString(r.platform));
        EXPECT_EQ(s.displayName, r.displayName);
        EXPECT_EQ(displayName(r.platform), r.displayName);
        EXPECT_EQ(s.canvas, r.canvas);
        EXPECT_EQ(s.codecs, r.codecs);
        EXPECT_EQ(s.maxVideoKbps, r.maxVideo);
        EXPECT_EQ(s.recommendedVideoKbps, r.recommended);
        EXPECT_EQ(s.maxTotalKbps, r.maxTotal);
        EXPECT_EQ(s.requiresCBR, r.cbr);
        EXPECT_EQ(s.maxAudioKbps, r.maxAudio);
        EXPECT_EQ(s.maxFPS, r.fps);
        EXPECT_EQ(s.maxHeight, r.height);
        EXPECT_EQ(s.keyframeSeconds, 2.0);
        EXPECT_EQ(s.audioSampleRate, r.sampleRate);
        EXPECT_EQ(s.audioKbps, r.audio);
        EXPECT_EQ(s.requiresTLS, r.tls);
        EXPECT_EQ(s.sessionKeys, r.sessionKeys);
        EXPECT_EQ(s.defaultServerURL.has_value(), r.hasDefaultServer);
        EXPECT_EQ(s.maxSessionHours, r.maxHours);
        EXPECT_EQ(s.producerURL.has_value(), r.platform != Platform::custom);
    }
}

TEST(PlatformSpec, IngestAddressesHaveTheirStatedShape) {
    for (auto p : allPlatforms) {
        const auto& s = spec(p);
        SCOPED_TRACE(toString(p));
        if (s.defaultServerURL) {
            EXPECT_EQ(s.serverPlaceholder, *s.defaultServerURL);
            const auto endpoint = RTMPEndpoint::parse(*s.defaultServerURL, "x");
            ASSERT_TRUE(endpoint.has_value());
            EXPECT_TRUE(endpoint->secure);
            EXPECT_EQ(endpoint->port, 443);
        }
        if (s.producerURL) {
            EXPECT_TRUE(s.producerURL->starts_with("https://"));
        }
    }
    EXPECT_EQ(RTMPEndpoint::parse(*spec(Platform::youtube).defaultServerURL, "x")->app, "live2");
    EXPECT_EQ(spec(Platform::youtubeVertical).defaultServerURL, spec(Platform::youtube).defaultServerURL);
    EXPECT_EQ(RTMPEndpoint::parse(*spec(Platform::twitch).defaultServerURL, "x")->app, "app");
    EXPECT_EQ(RTMPEndpoint::parse(*spec(Platform::facebook).defaultServerURL, "x")->app, "rtmp");
    EXPECT_TRUE(spec(Platform::kick).serverPlaceholder.starts_with("rtmps://xxxxxxxx."));
    EXPECT_TRUE(spec(Platform::tiktok).serverPlaceholder.starts_with("rtmp://"));
    EXPECT_TRUE(spec(Platform::tiktok).serverPlaceholder.ends_with("/game/"));
    EXPECT_TRUE(spec(Platform::instagram).serverPlaceholder.ends_with(":443/rtmp/"));
    EXPECT_EQ(spec(Platform::custom).serverPlaceholder, "rtmp(s)://host[:port]/app");
    EXPECT_EQ(spec(Platform::custom).keyHint, "stream key");
    EXPECT_EQ(spec(Platform::instagram).keyHint, "key from Live Producer");
    EXPECT_TRUE(spec(Platform::twitch).keyHint.ends_with("…"));
}

TEST(PlatformSpec, OrientationsAcceptanceAndBestCanvas) {
    struct Row {
        Platform platform;
        bool acceptsLandscape, acceptsVertical;
        CanvasID best;
    };
    const Row rows[] = {
        {Platform::youtube, true, true, CanvasID::landscape},
        {Platform::youtubeVertical, false, true, CanvasID::vertical},
        {Platform::twitch, true, true, CanvasID::landscape},
        {Platform::kick, true, false, CanvasID::landscape},
        {Platform::tiktok, true, true, CanvasID::vertical},
        {Platform::instagram, false, true, CanvasID::vertical},
        {Platform::facebook, true, false, CanvasID::landscape},
        {Platform::custom, true, true, CanvasID::landscape},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(toString(r.platform));
        const auto& s = spec(r.platform);
        EXPECT_EQ(s.accepts(CanvasID::landscape), r.acceptsLandscape);
        EXPECT_EQ(s.accepts(CanvasID::vertical), r.acceptsVertical);
        EXPECT_EQ(s.bestOrientation(), r.best);
        EXPECT_EQ(&s.support(CanvasID::vertical), &s.portrait);
    }
    EXPECT_EQ(spec(Platform::kick).portrait,
              OrientationSupport::unsupported("Kick accepts up to 1920×1080 and rejects taller video"));
    // The rules themselves, on entries the catalogue does not have.
    PlatformSpec s;
    s.landscape = OrientationSupport::unsupported("");
    s.portrait = OrientationSupport::unsupported("");
    EXPECT_EQ(s.bestOrientation(), CanvasID::landscape);
    s.landscape = OrientationSupport::supported("");
    s.portrait = OrientationSupport::supported("");
    EXPECT_EQ(s.bestOrientation(), CanvasID::landscape);
}

TEST(PlatformSpec, OrientationFitOrderLabelsAndRawText) {
    EXPECT_LT(OrientationFit::recommended, OrientationFit::supported);
    EXPECT_LT(OrientationFit::supported, OrientationFit::unsupported);
    EXPECT_EQ(label(OrientationFit::recommended), "Recommended");
    EXPECT_EQ(label(OrientationFit::supported), "Supported");
    EXPECT_EQ(label(OrientationFit::unsupported), "Not supported");
    for (auto f : {OrientationFit::recommended, OrientationFit::supported, OrientationFit::unsupported})
        EXPECT_EQ(orientationFitFromString(toString(f)), f);
    EXPECT_FALSE(orientationFitFromString("Supported"));
}

TEST(PlatformSpec, YouTubeRecommendedVideoRanges) {
    struct Row {
        Platform platform;
        int shortSide, fps;
        VideoCodec codec;
        std::optional<KbpsRange> expected;
    };
    using P = Platform;
    const auto h264 = VideoCodec::h264, hevc = VideoCodec::hevc, prores = VideoCodec::prores422;
    const Row rows[] = {
        {P::youtube, 1080, 30, h264, KbpsRange{5000, 14000}},
        {P::youtube, 1080, 31, h264, KbpsRange{6000, 17000}},
        {P::youtube, 1439, 60, h264, KbpsRange{6000, 17000}},
        {P::youtube, 1080, 30, hevc, std::nullopt},
        {P::youtube, 1080, 60, hevc, KbpsRange{4000, 12000}},
        {P::youtube, 1080, 30, prores, KbpsRange{5000, 14000}},
        {P::youtube, 719, 30, h264, std::nullopt},
        {P::youtube, 720, 30, h264, KbpsRange{3000, 8000}},
        {P::youtube, 1079, 60, h264, KbpsRange{3000, 8000}},
        {P::youtube, 720, 60, hevc, std::nullopt},
        {P::youtube, 1440, 30, h264, std::nullopt},
        {P::youtube, 1440, 60, h264, KbpsRange{8000, 34000}},
        {P::youtube, 2159, 60, hevc, std::nullopt},
        {P::youtube, 2160, 30, h264, std::nullopt},
        {P::youtube, 2160, 30, hevc, std::nullopt},
        {P::youtube, 2160, 60, h264, KbpsRange{14000, 50000}},
        {P::youtube, 4320, 60, hevc, KbpsRange{10000, 35000}},
        {P::youtubeVertical, 1080, 30, h264, KbpsRange{5000, 14000}},
        {P::twitch, 1080, 30, h264, std::nullopt},
        {P::custom, 1080, 60, h264, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << toString(r.platform) << " " << r.shortSide << "p" << r.fps << " "
                                          << toString(r.codec));
        EXPECT_EQ(spec(r.platform).recommendedVideoRange(r.shortSide, r.fps, r.codec), r.expected);
    }
}

TEST(PlatformSpec, EqualityComparesEveryFieldAndHashUsesThePlatform) {
    PlatformSpec changed = spec(Platform::twitch);
    EXPECT_EQ(changed, spec(Platform::twitch));
    changed.keyHelp += "!";
    EXPECT_NE(changed, spec(Platform::twitch));
    EXPECT_EQ(std::hash<PlatformSpec>()(changed), std::hash<PlatformSpec>()(spec(Platform::twitch)));
}
