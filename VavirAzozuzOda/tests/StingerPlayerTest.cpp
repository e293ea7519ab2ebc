#include "CompositionFixture.h"
#include "LayoutBoxes.h"

#include "VirtualClock.h"

#include "VavirAzozuzOda/compositor/CanvasLoop.h"
#include "VavirAzozuzOda/compositor/FrameComposition.h"
#include "VavirAzozuzOda/compositor/StingerPlayer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "platform/hostclock/HostClock.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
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

/// 45 frames at 30 fps, 64 × 36, VP9 with alpha, drawn by ffmpeg: a white stripe on the left marks the
/// clip, and the six 9-pixel stripes beside it spell the frame's number in binary, white for a set bit.
std::filesystem::path makeNumberedStinger(const TempDir& dir) {
    auto path = dir.path() / "numbered.webm";
    const std::string bits = "if(lt(X,9),255,if(bitand(N,pow(2,trunc(X/9)-1)),255,0))";
    auto result = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "nullsrc=s=64x36:r=30:d=1.5,format=gray,geq=lum='" + bits + "',format=yuva420p",
                       "-c:v", "libvpx-vp9", "-lossless", "1", "-pix_fmt", "yuva420p", path.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return path;
}

/// The clip frame number a delivered canvas frame shows (its NV12 luma), -1 when it shows no clip.
int shownNumber(const PixelBufferRef& buffer) {
    const std::uint8_t* row = buffer->baseAddress(0) + 18 * buffer->bytesPerRow(0);
    const auto white = [&](int stripe) { return row[9 * stripe + 4] > 128; };
    if (!white(0)) return -1;
    int number = 0;
    for (int bit = 0; bit < 6; ++bit)
        if (white(bit + 1)) number |= 1 << bit;
    return number;
}

/// Waits for the decoder thread, whatever the machine's speed; false after a minute.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 12000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

/// A 64 × 36 canvas at 30 fps on virtual time with two black scenes and the numbered stinger as the
/// transition between them; the test drives the canvas one slot at a time.
class StingerPacingIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
        file = makeNumberedStinger(dir);
        compositor.setCanvas(CanvasID::landscape, CanvasConfig{64, 36, 30});
        compositor.setProgram(CanvasID::landscape, true);
        compositor.addHandler("record", [this](CanvasID, const PixelBufferRef& buffer, MediaTime,
                                               std::int64_t) { shown.push_back(shownNumber(buffer)); });
        first = doc.scene("Game");
        second = doc.scene("BRB");
        doc.add(first, doc.color("#000000"), box(0, 0, 1, 1));
        doc.add(second, doc.color("#000000"), box(0, 0, 1, 1));
        doc.collection.transitions.current.kind = TransitionKind::stinger;
        doc.collection.transitions.current.stinger = FileRef(file.string());
        doc.collection.activeSceneID = first;
    }

    /// Shows the first scene for two slots, then switches between two slots.
    void goLiveAndSwitch(const std::shared_ptr<StingerPlayer>& player) {
        compositor.setSources(doc.live);
        compositor.setStingers({{file.string(), player}});
        compositor.setCollection(doc.collection);
        loop.pass();
        loop.pass();
        clock->ticks += kSecond / 1000;
        doc.collection.activeSceneID = second;
        compositor.setCollection(doc.collection);
        ASSERT_TRUE(compositor.activeTransition());
    }

    TempDir dir{"stinger"};
    std::filesystem::path file;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    Compositor compositor{clock, ImageContext::Renderer::cpu};
    CanvasLoop loop{compositor, CanvasID::landscape};
    Document doc;
    Uuid first, second;
    std::vector<int> shown;
};

TEST_F(StingerPacingIntegration, EveryClipFrameShowsOnceInOrderOnACanvasOfItsRate) {
    auto player = StingerPlayer::prepare(file);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->frameCount(), 45);
    // Worked ahead of the switch: the kept first frames and a full ring after them wait for the start.
    const std::int64_t ahead = StingerPlayer::kHeadFrames + StingerPlayer::kRingFrames - 1;
    ASSERT_TRUE(eventually([&] { return player->ready(ahead); })) << "decoded before the transition starts";

    goLiveAndSwitch(player);
    // A machine that keeps up: the decoder has each frame by its slot.
    for (int slot = 0; slot <= 45; ++slot) {
        ASSERT_TRUE(eventually([&] { return player->ready(slot); })) << slot;
        loop.pass();
    }
    std::vector<int> expected = {-1, -1};
    for (int i = 0; i < 45; ++i)
        expected.push_back(i);
    expected.push_back(-1); // the transition is over
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(player->lateFrames(), 0);

    // The next switch back plays the clip whole again, from frames decoded while the first one ended.
    ASSERT_TRUE(eventually([&] { return player->ready(ahead); }));
    shown.clear();
    clock->ticks += kSecond / 1000;
    doc.collection.activeSceneID = first;
    compositor.setCollection(doc.collection);
    for (int slot = 0; slot < 45; ++slot) {
        ASSERT_TRUE(eventually([&] { return player->ready(slot); })) << slot;
        loop.pass();
    }
    expected.erase(expected.begin(), expected.begin() + 2);
    expected.pop_back();
    EXPECT_EQ(shown, expected);
}

TEST_F(StingerPacingIntegration, ASlowDecoderNeverHoldsTheCanvasUpItsFramesRepeatAndAreCounted) {
    // The decoder stops before frame 20 until the test lets it go on. Its gate is shared with the decoding
    // thread, which the compositor's copy of the player keeps running past the end of this test's body.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto player = StingerPlayer::prepare(file, {}, [gate](std::int64_t index) {
        std::unique_lock hold(gate->lock);
        if (index >= 20) gate->changed.wait_for(hold, std::chrono::seconds(20), [&] { return gate->open; });
    });
    ASSERT_TRUE(player);
    struct Opener {
        std::function<void()> open;
        ~Opener() { open(); }
    } opener{[gate] {
        std::lock_guard hold(gate->lock);
        gate->open = true;
        gate->changed.notify_all();
    }};
    ASSERT_TRUE(eventually([&] { return player->ready(19); }));

    goLiveAndSwitch(player);
    for (int slot = 0; slot < 25; ++slot)
        loop.pass();
    EXPECT_EQ(player->lateFrames(), 5) << "frame 19 stood in for frames 20 to 24";
    opener.open();
    // Frames come by the canvas's clock again once the decoder has them: the late ones are not shown late.
    for (int slot = 25; slot < 45; ++slot) {
        ASSERT_TRUE(eventually([&] { return player->ready(slot); })) << slot;
        loop.pass();
    }
    std::vector<int> expected = {-1, -1};
    for (int i = 0; i < 45; ++i)
        expected.push_back(i >= 20 && i < 25 ? 19 : i);
    EXPECT_EQ(shown, expected) << "one frame for every slot";
    EXPECT_EQ(player->lateFrames(), 5);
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
