#include "CompositionFixture.h"
#include "LayoutBoxes.h"

#include "VavirAzozuzOda/compositor/FrameComposition.h"

#include "VavirAzozuzOda/compositor/StingerPlayer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "platform/hostclock/HostClock.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace divezuz {
namespace {

using namespace testing;

/// One second at 30 fps whose frame N has red 8·N and alpha 128, with a 1 kHz tone, made by ffmpeg.
std::filesystem::path makeStinger(const TempDir& dir, const std::string& name, const std::string& codecArgs) {
    auto path = dir.path() / name;
    std::vector<std::string> argv = {
        "ffmpeg", "-v",    "error", "-y",
        "-f",     "lavfi", "-i",    "nullsrc=s=64x36:r=30:d=1,format=rgba,geq=r='min(255,N*8)':g=0:b=0:a=128",
        "-f",     "lavfi", "-i",    "sine=frequency=1000:sample_rate=48000:duration=1"};
    std::istringstream extra(codecArgs);
    for (std::string word; extra >> word;)
        argv.push_back(word);
    argv.push_back(path.string());
    auto result = run(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return path;
}

/// The frame's first pixel, as the reference renderer draws it (premultiplied sRGB bytes).
RGBA firstPixel(const std::optional<Image>& frame) {
    if (!frame) return {-1, -1, -1, -1};
    return at(drawCPU(*frame, 64, 36), 0, 0);
}

std::uint64_t ticksAfter(double seconds) {
    return HostClock::now() + std::uint64_t(seconds * 1e9);
}

TEST(StingerPlayerIntegration, ProResWithAlphaStartsOnItsFirstFrameAtAFutureHostTime) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir("stinger");
    auto file =
        makeStinger(dir, "whoosh.mov", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -c:a pcm_s16le");
    auto player = StingerPlayer::prepare(file);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->frameCount(), 30);
    EXPECT_NEAR(player->duration(), 1.0, 1e-9);
    EXPECT_TRUE(player->hasAlpha());
    EXPECT_FALSE(player->frame(HostClock::seconds(HostClock::now()))) << "never started";

    std::uint64_t startTicks = ticksAfter(0.3);
    double start = HostClock::seconds(startTicks);
    player->start(startTicks);
    EXPECT_FALSE(player->frame(start - 0.1)) << "before its start";
    RGBA first = firstPixel(player->frame(start));
    EXPECT_NEAR(first[0], 0, 4);
    EXPECT_NEAR(first[3], 128, 2);
    // Frame 20, beyond the frames kept from preparing: the decoder fills them in meanwhile, and until it
    // has, the newest decoded frame before it stands in.
    RGBA twentieth;
    const auto decoded = [&] {
        twentieth = firstPixel(player->frame(start + 20.5 / 30));
        return std::abs(twentieth[0] - 160 * 128 / 255) <= 4;
    };
    for (int i = 0; i < 3000 && !decoded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NEAR(twentieth[0], 160 * 128 / 255, 4);
    EXPECT_NEAR(twentieth[3], 128, 2);
    RGBA after = firstPixel(player->frame(start + 5));
    EXPECT_NEAR(after[0], 232 * 128 / 255, 4) << "the last frame stays after the end";

    // A second start plays from the first frame again.
    std::uint64_t again = ticksAfter(0.05);
    player->start(again);
    EXPECT_NEAR(firstPixel(player->frame(HostClock::seconds(again) + 0.01))[0], 0, 4);
    player->stop();
    EXPECT_FALSE(player->frame(HostClock::seconds(again) + 0.01));
}

TEST(StingerPlayerIntegration, Vp9KeepsItsAlphaAndUnplayableFilesGiveNoPlayer) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir("stinger");
    auto webm = makeStinger(dir, "alpha.webm", "-c:v libvpx-vp9 -pix_fmt yuva420p -c:a libopus");
    auto player = StingerPlayer::prepare(webm);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->hasAlpha());
    player->start(ticksAfter(0));
    EXPECT_NEAR(firstPixel(player->frame(HostClock::seconds(HostClock::now())))[3], 128, 4);

    auto sound = dir.path() / "tone.wav";
    ASSERT_EQ(
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", sound.string()}).exitCode,
        0);
    EXPECT_FALSE(StingerPlayer::prepare(sound)) << "no video track";
    std::ofstream(dir.path() / "empty.mov");
    EXPECT_FALSE(StingerPlayer::prepare(dir.path() / "empty.mov"));
    EXPECT_FALSE(StingerPlayer::prepare(dir.path() / "missing.mov"));
}

TEST(StingerPlayerIntegration, EngineStartsPictureAndSoundTogetherAndCutsAtTheCutPoint) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir("stinger");
    auto file =
        makeStinger(dir, "whoosh.mov", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -c:a pcm_s16le");
    auto engine = MediaEngine::make(std::make_shared<SyntheticSourceFactory>(), RenderClock::host(),
                                    ImageContext::Renderer::cpu);
    engine->configureCanvas(CanvasID::landscape, CanvasConfig{64, 36, 30});
    Document doc;
    Uuid first = doc.scene("First"), second = doc.scene("Second");
    doc.add(first, doc.color("#FF0000"), box(0, 0, 1, 1));
    doc.add(second, doc.color("#0000FF"), box(0, 0, 1, 1));
    TransitionSpec stinger;
    stinger.kind = TransitionKind::stinger;
    stinger.stinger = FileRef(file.string());
    stinger.stingerCutMs = 500;
    doc.collection.transitions.current = stinger;
    doc.collection.activeSceneID = first;
    engine->apply(doc.collection);
    engine->waitForStingerLoads();
    ASSERT_EQ(engine->stingerDuration(*stinger.stinger), 1.0);
    ASSERT_EQ(engine->compositor().state()->stingers->size(), 1u);

    doc.collection.activeSceneID = second;
    engine->apply(doc.collection);
    auto transition = engine->compositor().activeTransition();
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->kind, TransitionKind::stinger);
    EXPECT_DOUBLE_EQ(transition->duration, 1.0);
    EXPECT_EQ(transition->cutPoint, 0.5);

    // The sound is scheduled for the transition's own start on the host clock.
    std::vector<float> block(2 * 480, 0.0f);
    MediaTime origin = engine->origin();
    MediaTime before = mediaTimeFromSeconds(transition->start - 0.05);
    MediaTime during = mediaTimeFromSeconds(transition->start + 0.1);
    engine->stingerAudio()->render(480, before, origin, block.data());
    EXPECT_EQ(*std::max_element(block.begin(), block.end()), 0.0f);
    std::fill(block.begin(), block.end(), 0.0f);
    EXPECT_TRUE(engine->stingerAudio()->render(480, during, origin, block.data()));
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 0.05f);

    // Before the cut point the outgoing scene shows under the stinger, from it on the incoming one.
    auto state = engine->compositor().state();
    ASSERT_TRUE(state->transition && state->transition->stinger);
    auto frameAt = [&](double seconds) {
        RenderContext context;
        context.scenes = state->scenes;
        context.descriptors = state->descriptors;
        context.sources = state->sources;
        context.size = Size{64, 36};
        context.time = SourceTime{mediaTimeFromSeconds(transition->start + seconds), origin, 30, 0};
        return at(
            drawCPU(renderFrame(context, state->transition, state->programID, state->background), 64, 36), 0,
            0);
    };
    RGBA early = frameAt(0.2), late = frameAt(0.7);
    EXPECT_GT(early[0], early[2]) << "red scene under the half-transparent stinger";
    EXPECT_GT(late[2], 90) << "blue scene from the cut point on";
    engine->stop();
}

} // namespace
} // namespace divezuz
