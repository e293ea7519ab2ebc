// Session configuration, going live and stopping, on an engine that is not running.
#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/tests/SessionTestSupport.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace divezuz {
namespace {

using testing::SessionRig;

/// The process's anonymous resident memory in KiB.
long residentAnonymousKB() {
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == "RssAnon:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return -1;
}

TEST(StreamSessionTest, DestinationsTakeTheirPlatformsCanvasAndAcceptableCodec) {
    auto endpoint = RTMPEndpoint(false, "127.0.0.1", 1935, "live", "k1234");
    SessionDestination tiktok("t", "T", Platform::tiktok, endpoint, std::nullopt, VideoCodec::hevc);
    EXPECT_EQ(tiktok.canvas, CanvasID::vertical);
    SessionDestination explicitCanvas("t", "T", Platform::tiktok, endpoint, CanvasID::landscape,
                                      VideoCodec::h264);
    EXPECT_EQ(explicitCanvas.canvas, CanvasID::landscape);

    EXPECT_EQ(tiktok.request().codec, VideoCodec::h264) << "a codec the platform does not list";
    SessionDestination youtube("y", "Y", Platform::youtube, endpoint, std::nullopt, VideoCodec::hevc, 5000,
                               0);
    EXPECT_EQ(youtube.request().codec, VideoCodec::hevc);
    EXPECT_EQ(youtube.request().audioTrack, 1);
    youtube.audioTrack = 9;
    EXPECT_EQ(youtube.request().audioTrack, 6);
    EXPECT_EQ(youtube.request().maxKbps, 5000);

    SessionConfig config({}, EncodingSettings{});
    EXPECT_EQ(config.canvas, CanvasID::landscape);
    EXPECT_FALSE(config.encodeWithoutOutputs);
    EXPECT_EQ(config.options.limits, (SendQueue::Limits{1.5, 4'000'000}));
    EXPECT_EQ(config.options.backoff, (BackoffPolicy{{0.5, 1, 2, 4, 8, 15, 30}, 0.2, 60}));
    EXPECT_EQ(config.options.stallSeconds, 3);
    EXPECT_EQ(config.options.reconnectAfterStallSeconds, 10);
    EXPECT_FALSE(config.options.trustedTestCertificateDER);
    config.options.trustedLoopbackCertificateDER = Bytes{4, 5, 6};
    config.options.trustedTestCertificateDER = Bytes{7, 8};
    const auto options = config.outputOptions();
    EXPECT_FALSE(options.trustedLoopbackCertificateDER);
    EXPECT_EQ(options.trustedTestCertificateDER, (Bytes{7, 8}));
}

TEST(StreamSessionTest, SettingsWithSizesOrRatesBelowOneReadAsTheDefaults) {
    auto read = decodeCanvasOutputSettings(Json::parse(R"({"width":0,"height":-4,"fps":0})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 1920);
    EXPECT_EQ(read->height, 1080);
    EXPECT_EQ(read->fps, 60);
}

TEST(StreamSessionTest, StartWithNothingEnabledFailsAndALocalEncodeIsEnough) {
    SessionRig rig;
    {
        auto session = StreamSession::make(SessionEngine{rig.compositor, rig.mixer, rig.fanout},
                                           SessionConfig({}, rig.settings));
        auto started = session->start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message(), "No destination or recording is enabled.");
        EXPECT_TRUE(session->startedAt());
    }
    SessionConfig config({}, rig.settings);
    config.encodeWithoutOutputs = true;
    auto session = StreamSession::make(SessionEngine{rig.compositor, rig.mixer, rig.fanout}, config);
    ASSERT_TRUE(session->start());
    auto encoders = session->encoderStats();
    ASSERT_EQ(encoders.size(), 1u);
    EXPECT_EQ(encoders[0].users, std::vector<std::string>{"extra"});
    EXPECT_TRUE(rig.compositor.isProgram(CanvasID::landscape));
    EXPECT_FALSE(rig.compositor.isProgram(CanvasID::vertical));
    SessionRig::stopAndWait(*session);
}

TEST(StreamSessionTest, DestinationsOfOneProfileShareOneEncodeAndStopCleanly) {
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("b"), SessionRig::destination("a")}));
    auto slots = session->encoderSlots().video();
    ASSERT_EQ(slots.size(), 1u);
    const auto& [signature, slot] = *slots.begin();
    EXPECT_EQ(slot.users, (std::set<std::string>{"dest:a", "dest:b"}));
    EXPECT_TRUE(slot.active);
    EXPECT_TRUE(rig.hasHandler(session->encoderSlots().handlerID(signature)));
    EXPECT_EQ(rig.compositor.canvas(CanvasID::landscape), (CanvasConfig{128, 72, 30}));

    auto outputs = session->outputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs.at("a")->config().video.id, slot.profile.id);
    EXPECT_EQ(outputs.at("b")->config().video.id, slot.profile.id);
    EXPECT_TRUE(outputs.at("a")->config().skipWarmUpGOP) << "a new encode warms up first";
    EXPECT_EQ(outputs.at("a")->config().platform, "custom");
    EXPECT_EQ(rig.fanout.count(), 2u);
    EXPECT_EQ(session->destinationIDs(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(session->plan().assignments.size(), 2u);
    EXPECT_TRUE(session->isStreaming());

    // A second go-live while outputs exist changes nothing.
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("c")}));
    EXPECT_EQ(session->outputs().size(), 2u);

    session->stopOutput("a");
    session->restartOutput("a");
    EXPECT_EQ(session->outputs().at("a"), outputs.at("a")) << "restarted in place";

    auto stats = session->stopStreaming();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].name, "Name a");
    EXPECT_EQ(stats[1].name, "Name b");
    EXPECT_FALSE(session->isStreaming());
    EXPECT_TRUE(session->isActive()) << "the outputs still take what the encode holds";
    EXPECT_EQ(rig.fanout.count(), 2u);
    // Nothing renders here, so the encode never hands over a frame from after the stop: after the
    // grace it is flushed into the outputs, which then go.
    ASSERT_TRUE(SessionRig::waitUntil([&] { return !session->isActive(); }));
    EXPECT_TRUE(session->encoderSlots().video().empty());
    EXPECT_TRUE(session->encoderSlots().audio().empty());
    EXPECT_EQ(session->encoderSlots().pump().count(), 0u);
    EXPECT_EQ(rig.fanout.count(), 0u);
    EXPECT_FALSE(rig.hasHandler(session->encoderSlots().handlerID(signature)));
    EXPECT_FALSE(rig.compositor.isProgram(CanvasID::landscape));
    EXPECT_EQ(session->plan().assignments.size(), 2u) << "the plan stays";
    outputs.at("a")->queue().sync([] {});
    EXPECT_FALSE(outputs.at("a")->isAccepting());
}

TEST(StreamSessionTest, AnEncodeAlreadyRunningIsSentFromItsNextKeyFrame) {
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(
        session->encoderSlots().acquireVideo(rig.settings.localProfile(CanvasID::landscape), "extra"));
    session->encoderSlots().registerHandlers(); // running: its frame handler is registered
    // The planner's encode for a custom destination may differ from the local one; only a shared
    // running encode counts.
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("a")}));
    const auto output = session->outputs().at("a");
    const auto slots = session->encoderSlots().video();
    const bool shared = slots.at(output->config().video.signature()).users.contains("extra");
    EXPECT_EQ(output->config().skipWarmUpGOP, !shared);
    SessionRig::stopAndWait(*session);
}

TEST(StreamSessionTest, AnEncoderFailureReleasesEverythingTheGoLiveTook) {
    SessionRig rig;
    auto session = rig.make();
    int calls = 0;
    session->encoderSlots().setAudioEncoderFactory(
        [&](const AudioTrackProfile& p) -> std::expected<std::shared_ptr<AACEncoder>, EncoderError> {
            if (++calls == 2) return std::unexpected(EncoderError::createFailed(-2));
            auto made = AACEncoder::create(p);
            if (!made) return std::unexpected(made.error());
            return std::shared_ptr<AACEncoder>(std::move(*made));
        });
    auto started =
        session->startStreaming({SessionRig::destination("a", 96), SessionRig::destination("b", 128),
                                 SessionRig::destination("c", 160)});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, SessionError::Kind::encoder);
    EXPECT_EQ(started.error().message(), EncoderError::createFailed(-2).message());
    EXPECT_TRUE(session->outputs().empty());
    EXPECT_TRUE(session->encoderSlots().video().empty());
    EXPECT_TRUE(session->encoderSlots().audio().empty());
    EXPECT_EQ(session->encoderSlots().pump().count(), 0u);
    EXPECT_EQ(rig.fanout.count(), 0u);
    EXPECT_TRUE(session->plan().assignments.empty());
    EXPECT_FALSE(session->isActive());

    int completions = 0;
    auto files = SessionRig::stopAndWait(*session, &completions);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(completions, 1);
}

TEST(StreamSessionTest, AVideoEncoderFailureKeepsEncodesOthersHold) {
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(session->encoderSlots().acquireAudio(AudioTrackProfile("A", 48000, 2, 160), "extra"));
    session->encoderSlots().setVideoEncoderFactory([](const EncodingProfile&, bool) {
        return std::expected<std::shared_ptr<VideoEncoder>, EncoderError>(
            std::unexpected(EncoderError::createFailed(-1)));
    });
    ASSERT_FALSE(session->startStreaming({SessionRig::destination("a")}));
    auto audio = session->encoderSlots().audio();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio.begin()->second.users, std::set<std::string>{"extra"});
}

TEST(StreamSessionTest, StopTearsEveryEncodeDownAndCompletesOnce) {
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("a")}));
    const auto signature = session->encoderSlots().video().begin()->first;
    auto encoder = session->encoderSlots().video().begin()->second.encoder;
    int completions = 0;
    auto files = SessionRig::stopAndWait(*session, &completions);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(session->isActive());
    EXPECT_TRUE(encoder->isClosed());
    EXPECT_FALSE(rig.hasHandler(session->encoderSlots().handlerID(signature)));
}

TEST(StreamSessionTest, AnOutputsThreadEndsOnceItsStopHasRun) {
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("a"), SessionRig::destination("b")}));
    const auto outputs = session->outputs();
    SessionRig::stopAndWait(*session);
    for (const auto& [id, output] : outputs) {
        EXPECT_EQ(output->stats().state.kind(), OutputState::Kind::stopped) << id;
        EXPECT_FALSE(output->queue().sync([] {})) << id << ": its thread has ended with the stop";
    }
}

TEST(StreamSessionTest, AbandoningStopsEveryOutputAndEndsItsThreadAtOnce) {
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("a")}));
    const auto tail = session->outputs().at("a");
    session->stopStreaming(); // its tail is awaited for a while yet
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("b")}));
    const auto live = session->outputs().at("b");

    session->abandon();
    for (const auto& output : {tail, live}) {
        EXPECT_FALSE(output->isAccepting()) << output->config().id;
        EXPECT_EQ(output->stats().state.kind(), OutputState::Kind::stopped) << output->config().id;
        EXPECT_FALSE(output->queue().sync([] {})) << output->config().id << ": its thread has ended";
    }
    int completions = 0;
    SessionRig::stopAndWait(*session, &completions);
    EXPECT_EQ(completions, 1) << "the stop still completes";
    EXPECT_FALSE(session->isActive());
}

// A stream's threads free what they held into allocator arenas of their own, which keep the pages of a
// freed block that lies below one still in use; the session's stop hands those pages back, so that the
// studio off air is the size it was before going live.
TEST(StreamSessionTest, AStopGivesTheMemoryItsThreadsFreedBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back itself";
#endif
    // 64 MiB written on a thread of its own and freed but for every sixteenth block, which keeps the
    // rest from ever becoming the free end of the arena.
    constexpr std::size_t blockBytes = 64 << 10, blocks = 1024;
    std::vector<void*> kept;
    std::thread([&] {
        std::vector<void*> all;
        for (std::size_t i = 0; i < blocks; ++i) {
            all.push_back(std::malloc(blockBytes));
            std::memset(all.back(), 1, blockBytes);
        }
        for (std::size_t i = 0; i < blocks; ++i)
            if (i % 16 == 15)
                kept.push_back(all[i]);
            else
                std::free(all[i]);
    }).join();
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("a")}));
    const long before = residentAnonymousKB();
    SessionRig::stopAndWait(*session);
    const long after = residentAnonymousKB();
    for (void* block : kept)
        std::free(block);
    EXPECT_LT(after, before - 40 * 1024)
        << "of the 60 MiB freed, " << (before - after) / 1024 << " MiB went back to the system";
}

// Off air nothing draws the canvas's full-size frames; the last encode lets them go, however many a
// machine that fell behind had out at once.
TEST(StreamSessionTest, TheLastEncodeLetsTheCanvasFramesGo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back itself";
#endif
    SessionRig rig;
    auto session = rig.make();
    ASSERT_TRUE(session->startStreaming({SessionRig::destination("a")}));
    const auto canvas = *rig.compositor.canvas(CanvasID::landscape);
    {
        // 5000 frames of 128 x 72 (about 70 MB) out at once, as a queue of an encoder far behind holds
        // them, and back in the pool.
        std::vector<PixelBufferRef> out;
        for (int n = 0; n < 5000; ++n)
            out.push_back(rig.compositor.renderCanvasFrame(CanvasID::landscape, canvas.width, canvas.height,
                                                           canvas.fps, canvas.fps, true, n, false));
        ASSERT_TRUE(out.back());
    }
    const long before = residentAnonymousKB();
    SessionRig::stopAndWait(*session);
    const long after = residentAnonymousKB();
    EXPECT_LT(after, before - 40 * 1024) << (before - after) / 1024 << " MiB went back to the system";
    EXPECT_EQ(rig.compositor.canvas(CanvasID::landscape), canvas) << "the canvas itself stays";
}

} // namespace
} // namespace divezuz
