/*
 * Checks the compositor through its public interface: JSON values, target and size rules,
 * transitions, native sizes, frames, views, the multiview grid and the render threads. The fixture
 * tests draw on the CPU under a clock that the test moves by hand, and call the render methods
 * directly, so handlers run on the test's own thread and results do not depend on timing. Their
 * usual path is to build a Document, hand over its collection and live sources, then change the
 * document and send it again. The thread tests at the end start real threads on the host clock and
 * watch them begin and end.
 */
#include "CompositionFixture.h"
#include "VavirAzozuzOda/compositor/CompositorJson.h"
#include "platform/foundation/Json.h"

#include "platform/hostclock/HostClock.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace divezuz {
namespace {

using namespace testing;

/// Time stands still unless the test moves it.
class StillClock final : public RenderClock {
public:
    std::uint64_t ticks = 100'000'000'000;
    std::uint64_t now() override { return ticks; }
    // Jumps straight to the deadline instead of sleeping; the max keeps time from running
    // backwards when the deadline has already passed.
    void waitUntil(std::uint64_t deadline) override { ticks = std::max(ticks, deadline); }
};

class CompositorInterface : public ::testing::Test {
protected:
    /// Two scenes with one item each; `first` is active.
    void twoScenes() {
        first = doc.scene("First");
        second = doc.scene("Second");
        doc.add(first, doc.color("#FF0000"), box(0, 0, 1, 1));
        doc.add(second, doc.color("#00FF00"), box(0, 0, 1, 1));
        doc.collection.activeSceneID = first;
        compositor.setCollection(doc.collection);
        compositor.setSources(doc.live);
    }
    // Sends the whole collection again with another active scene. Without a spec the collection's
    // own current transition applies; a spec overrides it for this change.
    void activate(const Uuid& id, const std::optional<TransitionSpec>& spec = {}) {
        doc.collection.activeSceneID = id;
        compositor.setCollection(doc.collection, spec);
    }

    // Declared before the compositor, whose initializer uses it. Tests keep this pointer to move
    // the time the compositor sees.
    std::shared_ptr<StillClock> clock = std::make_shared<StillClock>();
    Compositor compositor{clock, ImageContext::Renderer::cpu};
    Document doc;
    Uuid first, second;
};

TEST(CompositorValues, CanvasConfigNeedsAllThreeKeys) {
    EXPECT_FALSE(decodeCanvasConfig(Json{{"width", 1920}, {"height", 1080}}));
    auto config = decodeCanvasConfig(toJson(CanvasConfig{1080, 1920, 30}));
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (CanvasConfig{1080, 1920, 30}));
}

// Six fields are set, yet nine keys must appear, so fields left at their defaults are written too.
// Decoding is strict in return: with one key erased it gives nothing rather than a default.
TEST(CompositorValues, StatsRoundTripWithAllNineKeys) {
    CompositorStats stats;
    stats.framesRendered["landscape"] = 12;
    stats.duplicatedFrames["vertical"] = 2;
    stats.maxRenderMs["landscape"] = 4.5;
    stats.tickJitterP99Ms = 0.75;
    stats.viewFramesRendered = 3;
    stats.avgViewRenderMs = 1.25;
    Json encoded = toJson(stats);
    EXPECT_EQ(encoded.size(), 9u);
    auto decoded = decodeCompositorStats(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, stats);
    encoded.erase("avgViewRenderMs");
    EXPECT_FALSE(decodeCompositorStats(encoded));
}

TEST(CompositorValues, TargetsAreDistinctKeysAndSizesFollowTheRules) {
    Uuid id = Uuid::random();
    // Both keys share the id and the canvas and differ in kind alone. If the ordering ignored the
    // kind, the map would drop the second entry and hold one.
    std::map<RenderTarget, int> keys{{RenderTarget::scene(id, CanvasID::landscape), 1},
                                     {RenderTarget::source(id, CanvasID::landscape), 2}};
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(RenderTarget::preview(CanvasID::vertical).canvas, CanvasID::vertical);

    // Previews keep their shape with a long side of at most 960 and even sides. 1280 × 720 scales
    // by 0.75 to 960 × 540, 640 × 360 is not enlarged, and 1000 × 999 would be 959.04 high, which
    // becomes 958.
    struct Case {
        int w, h, ow, oh;
    } previews[] = {{1920, 1080, 960, 540},
                    {1280, 720, 960, 540},
                    {640, 360, 640, 360},
                    {1000, 999, 960, 958},
                    {1080, 1920, 540, 960}};
    for (const auto& c : previews)
        EXPECT_EQ(Compositor::previewSize(c.w, c.h), (std::pair{c.ow, c.oh}));

    // The first argument is the long side, whichever way the aspect turns the picture: 960 is the
    // width at 16:9 and the height at 9:16. A long side of 10 is raised to 16, where the short
    // side of 9 goes down to the even 8.
    EXPECT_EQ(Compositor::viewSize(960, 16.0 / 9), (std::pair{960, 540}));
    EXPECT_EQ(Compositor::viewSize(960, 9.0 / 16), (std::pair{540, 960}));
    EXPECT_EQ(Compositor::viewSize(10, 16.0 / 9), (std::pair{16, 8}));
    EXPECT_EQ(Compositor::viewSize(480, 1280.0 / 720), (std::pair{480, 270}));
}

TEST(CompositorValues, CrossfadeEasesFromOnePictureToTheOther) {
    Image red = Image::constant(Color{1, 0, 0, 1}).croppedTo(Rect(0, 0, 4, 4));
    Image green = Image::constant(Color{0, 1, 0, 1}).croppedTo(Rect(0, 0, 4, 4));
    // Progress outside 0 to 1 is clamped, so -1 gives the pure outgoing picture and 2 the pure
    // incoming one.
    EXPECT_EQ(at(drawCPU(Compositor::crossfade(red, green, -1), 4, 4), 1, 1), kRed);
    EXPECT_EQ(at(drawCPU(Compositor::crossfade(red, green, 2), 4, 4), 1, 1), kGreen);
    // Smoothstep turns 0.2 into 3 × 0.04 - 2 × 0.008 = 0.104, while 0.5 stays 0.5. The checks use
    // loose bounds and an order between the two, not exact colours.
    RGBA early = at(drawCPU(Compositor::crossfade(red, green, 0.2), 4, 4), 1, 1);
    RGBA half = at(drawCPU(Compositor::crossfade(red, green, 0.5), 4, 4), 1, 1);
    EXPECT_GT(half[0], 20);
    EXPECT_GT(half[1], 20);
    EXPECT_GT(early[0], half[0]) << "smoothstep keeps more of the outgoing picture early on";
}

TEST_F(CompositorInterface, StartsWithBothCanvasesAndNothingOnProgram) {
    EXPECT_EQ(compositor.canvas(CanvasID::landscape), (CanvasConfig{1920, 1080, 60}));
    EXPECT_EQ(compositor.canvas(CanvasID::vertical), (CanvasConfig{1080, 1920, 30}));
    EXPECT_FALSE(compositor.isProgram(CanvasID::landscape));
    EXPECT_FALSE(compositor.isRunning());
    // An origin of 0 goes with a compositor that has not been started.
    EXPECT_EQ(compositor.originTicks(), 0u);
    EXPECT_EQ(compositor.stats(), CompositorStats{});
}

TEST_F(CompositorInterface, ProgramChangesStartTransitionsOnlyWhenTheyCan) {
    twoScenes();
    EXPECT_FALSE(compositor.activeTransition()) << "the first program scene is a cut";

    // The scene being left has an item, so this change can fade, unlike the very first one.
    activate(second);
    auto fade = compositor.activeTransition();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->kind, TransitionKind::fade);
    EXPECT_DOUBLE_EQ(fade->duration, 0.3) << "the collection's current transition";
    // Exact, because the clock has not moved since the change.
    EXPECT_DOUBLE_EQ(fade->start, HostClock::seconds(clock->ticks));
    EXPECT_TRUE(compositor.isTransitioning());

    // Moves the clock past the end of the 0.3 s fade. The finished transition can still be read
    // from activeTransition, so isTransitioning is what tells whether one is under way.
    clock->ticks += 1'000'000'000;
    activate(second);
    EXPECT_EQ(compositor.activeTransition(), fade) << "the same program leaves the transition alone";
    EXPECT_FALSE(compositor.isTransitioning());

    activate(first, TransitionSpec::fade(800));
    EXPECT_DOUBLE_EQ(compositor.activeTransition()->duration, 0.8);
    // A fade of 10 ms is raised to the shortest length, 0.05 s.
    activate(second, TransitionSpec::fade(10));
    EXPECT_DOUBLE_EQ(compositor.activeTransition()->duration, 0.05);

    // A cut also clears the record of the fade before it.
    activate(first, TransitionSpec::cut());
    EXPECT_FALSE(compositor.activeTransition());
    EXPECT_FALSE(compositor.isTransitioning());

    TransitionSpec stinger;
    stinger.kind = TransitionKind::stinger;
    stinger.stinger = FileRef("/nowhere/stinger.mov");
    activate(second, stinger);
    EXPECT_FALSE(compositor.activeTransition()) << "a stinger without a loaded video cuts";

    // The second scene is on program here, so emptying it makes it the empty outgoing scene of the
    // next change. The collection is sent once with the program unchanged, so that the compositor
    // knows of the empty scene before it is left.
    doc.find(second).items.clear();
    compositor.setCollection(doc.collection);
    activate(first, TransitionSpec::fade(500));
    EXPECT_FALSE(compositor.activeTransition()) << "leaving an empty scene is a cut";
}

TEST_F(CompositorInterface, SetSceneStoresAndPutsItOnProgram) {
    twoScenes();
    // The new scene has no items, which does not prevent the fade: what counts is that the
    // outgoing scene has some. Its id is unknown to the collection, so it goes to the end of the
    // scene order.
    StudioScene extra;
    extra.id = Uuid::random();
    compositor.setScene(extra);
    auto state = compositor.state();
    EXPECT_EQ(state->programID, extra.id);
    EXPECT_EQ(state->sceneOrder.back(), extra.id);
    EXPECT_TRUE(compositor.activeTransition()) << "the default fade from a scene with items";
}

TEST_F(CompositorInterface, TransitionSecondsAreClamped) {
    struct Case {
        double set;
        double read;
        // Empty where the setting must turn the default transition into a cut, as 0 and negative
        // values do. 5 is limited to 2 seconds. 0.0004 is still a fade, stored as 0 ms but read
        // back as the shortest length, 0.05.
        std::optional<std::int64_t> ms;
    } cases[] = {
        {5, 2, 2000}, {-1, 0, std::nullopt}, {0, 0, std::nullopt}, {0.0004, 0.05, 0}, {0.25, 0.25, 250}};
    for (const auto& c : cases) {
        compositor.setTransitionSeconds(c.set);
        EXPECT_DOUBLE_EQ(compositor.transitionSeconds(), c.read) << c.set;
        const TransitionSpec& spec = compositor.state()->defaultTransition;
        if (c.ms) {
            EXPECT_EQ(spec.kind, TransitionKind::fade);
            EXPECT_EQ(spec.durationMs, *c.ms);
        } else {
            EXPECT_EQ(spec.kind, TransitionKind::cut);
        }
    }
}

TEST_F(CompositorInterface, NativeSizesOfScenesGroupsAndSources) {
    Uuid group = doc.scene("Group", true);
    // Bounds for the vertical canvas alone. There the group measures 0.5 × 1080 = 540 by 0.25 ×
    // 1920 = 480; on the landscape canvas, without bounds, it takes the full canvas size.
    doc.find(group).groupBounds[CanvasID::vertical] = NormRect{0.1, 0.1, 0.5, 0.25};
    Uuid groupSource = doc.nested(group, SourceKind::group);
    Uuid sceneSource = doc.nested(group, SourceKind::scene);
    Uuid lostGroup = doc.nested(Uuid::random(), SourceKind::group);
    Uuid color = doc.color("#FFFFFF", {640, 480});
    compositor.setCollection(doc.collection);
    compositor.setSources(doc.live);
    EXPECT_EQ(compositor.nativeSize(groupSource, CanvasID::vertical), (Size{540, 480}));
    EXPECT_EQ(compositor.nativeSize(groupSource, CanvasID::landscape), (Size{1920, 1080}));
    // The same scene shown through a scene source ignores the group bounds and has the canvas
    // size.
    EXPECT_EQ(compositor.nativeSize(sceneSource, CanvasID::vertical), (Size{1080, 1920}));
    // A group source whose scene does not exist falls back to the canvas size, whereas an unknown
    // source id has no size.
    EXPECT_EQ(compositor.nativeSize(lostGroup, CanvasID::vertical), (Size{1080, 1920}));
    EXPECT_EQ(compositor.nativeSize(color, CanvasID::vertical), (Size{640, 480}));
    EXPECT_FALSE(compositor.nativeSize(Uuid::random(), CanvasID::vertical));

    // The size of a colour source comes from its live source: once that is removed there is none,
    // although the descriptor is still in the collection.
    compositor.removeSource(color);
    EXPECT_FALSE(compositor.nativeSize(color, CanvasID::vertical));
    compositor.setSource(doc.live[color]);
    EXPECT_EQ(compositor.sources().size(), 1u);
}

TEST_F(CompositorInterface, FramesAreTaggedSizedAndHandedToTheLatestHandler) {
    twoScenes();
    compositor.setCanvas(CanvasID::landscape, CanvasConfig{64, 32, 30});
    int firstCalls = 0, secondCalls = 0;
    PixelBufferRef got;
    compositor.addHandler("h",
                          [&](CanvasID, const PixelBufferRef&, MediaTime, std::int64_t) { ++firstCalls; });
    // Registering under a name already in use replaces the earlier handler, so firstCalls must
    // stay 0.
    compositor.addHandler("h", [&](CanvasID canvas, const PixelBufferRef& buffer, MediaTime, std::int64_t n) {
        ++secondCalls;
        got = buffer;
        EXPECT_EQ(canvas, CanvasID::landscape);
        EXPECT_EQ(n, 7);
    });
    // Called directly, without start, so the handler has run by the time this returns. The last
    // argument is the frame index that the handler receives.
    ASSERT_TRUE(compositor.renderCanvasFrame(CanvasID::landscape, 64, 32, 30, 30, true, 7));
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(got->format(), PixelFormat::nv12VideoRange);
    EXPECT_EQ(got->width(), 64);
    EXPECT_EQ(got->attachments,
              (ColorAttachments{ColorPrimaries::itu709, TransferFunction::sRGB, YCbCrMatrix::itu709}));
    // Red in BT.709 video range: Y ≈ 63.
    EXPECT_NEAR(got->baseAddress(0)[16 * got->bytesPerRow(0) + 32], 63, 3);

    compositor.removeHandler("h");
    compositor.setCanvas(CanvasID::landscape, CanvasConfig{15, 9, 30}); // no NV12 pool for odd sizes
    EXPECT_FALSE(compositor.renderCanvasFrame(CanvasID::landscape, 15, 9, 30, 30, true, 8));
    // The count stays at the one good frame: a render that gets no buffer is not counted.
    EXPECT_EQ(compositor.stats().framesRendered.at("landscape"), 1);
}

TEST_F(CompositorInterface, ViewTargetsAndStills) {
    twoScenes();
    compositor.setCanvas(CanvasID::landscape, CanvasConfig{64, 32, 30});
    Uuid wide = doc.color("#0000FF", {1280, 720});
    // The live table is sent again but the collection is not; the live source is enough to draw a
    // source target.
    compositor.setSources(doc.live);

    // The requested long side of 8 is raised to 16, so the still is 16 × 8 and (8, 4) is its
    // centre.
    auto still = compositor.viewSnapshot(RenderTarget::preview(CanvasID::landscape), 8);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width, 16);
    EXPECT_EQ(at(*still, 8, 4), kRed) << "no preview scene: the program scene";
    auto source = compositor.viewSnapshot(RenderTarget::source(wide, CanvasID::landscape), 480);
    ASSERT_TRUE(source);
    EXPECT_EQ(std::pair(source->width, source->height), (std::pair{480, 270}));
    // An unknown source gives no still at all, while an unknown scene still gives a picture of the
    // background.
    EXPECT_FALSE(compositor.viewSnapshot(RenderTarget::source(Uuid::random(), CanvasID::landscape), 480));
    auto lost = compositor.viewSnapshot(RenderTarget::scene(Uuid::random(), CanvasID::landscape), 64);
    ASSERT_TRUE(lost);
    EXPECT_EQ(at(*lost, 10, 10), kBlack) << "a missing scene shows the background";

    RenderTarget target = RenderTarget::scene(second, CanvasID::landscape);
    compositor.renderTarget(target, 30, 64);
    // The snapshots taken above are not counted here either.
    EXPECT_EQ(compositor.stats().viewFramesRendered, 0) << "nothing is rendered without a view handler";
    std::vector<int> widths;
    compositor.addViewHandler("v", [&](const RenderTarget& t, const PixelBufferRef& buffer, MediaTime) {
        EXPECT_EQ(t, target);
        widths.push_back(buffer->width());
    });
    // A window being resized draws its view at one size after another: only the current size's pool stays.
    for (int side = 16; side < 16 + 2 * 26; side += 2) {
        compositor.renderTarget(target, 30, side);
        ASSERT_EQ(compositor.viewPoolCount(), 1u) << "at long side " << side;
    }
    EXPECT_EQ(widths.size(), 26u);
    EXPECT_EQ(compositor.stats().viewFramesRendered, 26);
}

TEST_F(CompositorInterface, MultiviewShowsPreviewProgramAndScenes) {
    twoScenes();
    // A tall 18:32 canvas, so that its picture cannot fill a 16:9 cell.
    compositor.setCanvas(CanvasID::vertical, CanvasConfig{18, 32, 30});
    doc.collection.previewSceneID = second;
    compositor.setCollection(doc.collection);
    auto grid = compositor.viewSnapshot(RenderTarget::multiview(CanvasID::vertical), 1920);
    ASSERT_TRUE(grid);
    EXPECT_EQ(std::pair(grid->width, grid->height), (std::pair{1920, 1080}));
    // The top half of the grid holds two cells, preview on the left and program on the right, and
    // these points are near their centres. A tall picture in a cell at most 540 high is at most
    // 304 wide, roughly from x = 328 to 632, so x = 200 falls on the black beside it.
    EXPECT_EQ(at(*grid, 480, 270), kGreen) << "preview cell";
    EXPECT_EQ(at(*grid, 1440, 270), kRed) << "program cell";
    EXPECT_EQ(at(*grid, 200, 270), kBlack) << "a tall picture leaves black at the cell's sides";
    EXPECT_EQ(at(*grid, 2, 2), (RGBA{13, 11, 11, 255})) << "the grid's base colour between cells";
}

// Reads the names of this process's threads from Linux's /proc. Threads with the same name appear
// once, and one that ends during the walk may leave an empty name.
std::set<std::string> threadNames() {
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

TEST(CompositorThreads, OneThreadPerCanvasAndOneForViewsStartedOnce) {
    Compositor compositor(RenderClock::host(), ImageContext::Renderer::cpu);
    compositor.start(1234);
    compositor.start(5678);
    EXPECT_TRUE(compositor.isRunning());
    EXPECT_EQ(compositor.originTicks(), 1234u) << "a second start keeps the first origin";
    const std::set<std::string> wanted{"r.c.landscape", "r.c.vertical", "r.c.views"};
    // Polls for up to two seconds. std::includes needs sorted ranges, which both sets provide, and
    // it lets other threads of the process be present.
    std::set<std::string> names;
    // The threads name themselves as they begin.
    for (int i = 0; i < 200; ++i) {
        names = threadNames();
        if (std::includes(names.begin(), names.end(), wanted.begin(), wanted.end())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& name : wanted)
        EXPECT_TRUE(names.contains(name)) << name;
    compositor.stop();
    EXPECT_FALSE(compositor.isRunning());
}

/// Counts the render threads that have torn down their thread-locals, as one with a graphics
/// context does last of all.
std::atomic<int> threadsEnded{0};
// Lives as a thread_local in a handler, so a thread that has run the handler adds one to the count
// when it ends.
struct ThreadEnd {
    ~ThreadEnd() { threadsEnded.fetch_add(1); }
};

// The engine stops before the process exits: a render thread still tearing down its graphics context
// after the stop raced the exit's own teardown of the graphics library (a crash, or a corrupted heap).
// Stopping from a handler, on a render thread, only asks: that thread cannot wait for itself.
TEST(CompositorThreads, StopReturnsOnlyOnceTheThreadsHaveEnded) {
    for (const bool fromHandler : {false, true}) {
        SCOPED_TRACE(fromHandler ? "stopped from a handler first" : "stopped from outside");
        threadsEnded = 0;
        // The flags are declared before the compositor, so they outlive it and the threads whose
        // handler refers to them.
        std::atomic<bool> inPass{false};
        std::atomic<bool> stopping{false};
        std::atomic<bool> stopReturned{false};
        const pid_t tester = testing::currentThreadID();
        Compositor compositor(RenderClock::host(), ImageContext::Renderer::cpu);
        compositor.setCanvas(CanvasID::landscape, CanvasConfig{64, 36, 30});
        compositor.addHandler("slow", [&](CanvasID, const PixelBufferRef&, MediaTime, std::int64_t) {
            // Created on the first pass of the thread that runs the handler and destroyed as that
            // thread exits.
            thread_local ThreadEnd end;
            // Returns at once on this thread. The stop from outside must then still wait for the
            // thread, although stopping was already asked for.
            if (fromHandler) compositor.stop();
            // Just the first pass is held up; a later one returns here.
            if (inPass.exchange(true)) return;
            // A slow pass: it lasts until the test's stop waits for the thread to end (or has returned
            // without waiting), so the stop always comes while the thread is still in it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!stopReturned.load() && std::chrono::steady_clock::now() < until) {
                // The flag is checked first so that an earlier wait of the test thread is not
                // taken for the join. The futex calls are where a joining thread sleeps.
                if (stopping.load() && testing::waitUntilBlockedIn(tester, testing::futexCalls(), {})) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // With landscape alone on program, one thread runs the handler, hence the count of 1
        // expected below.
        compositor.setProgram(CanvasID::landscape, true);
        compositor.start(HostClock::now());
        // Waits for the pass by polling, not on a condition variable: the pass watches for this thread
        // to sleep in the stop's join.
        for (int i = 0; i < 6000 && !inPass.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(inPass.load());
        // Set just before the stop, which releases the pass once this thread is seen waiting. If
        // the stop came back without waiting, stopReturned would end the pass instead, and the
        // count below would be read too early.
        stopping = true;
        compositor.stop();
        stopReturned = true;
        EXPECT_EQ(threadsEnded.load(), 1) << "the canvas thread that ran the handler has ended";
        // No frame after the stop: no render thread is left to draw one.
        for (const auto& name : threadNames())
            EXPECT_FALSE(name.starts_with("r.c.")) << name << " still runs";
    }
}

} // namespace
} // namespace divezuz
