/*
 * Drives CanvasLoop and ViewLoop one pass at a time on a virtual clock and checks which frames
 * reach the handlers, and with which slot, time, size and format. The fixtures register a
 * recording handler; a test then sets a demand on the compositor, may queue delays in the clock's
 * lateWakeUps, and calls pass(). A queued delay makes a wait end late, and the loop has to decide
 * whether the slots it missed are repeated, skipped or just passed over. Because time is virtual,
 * the expected indices can be worked out exactly as seconds times frame rate.
 */
#include "VavirAzozuzOda/compositor/CanvasLoop.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/compositor/ViewLoop.h"
#include "VavirAzozuzOda/tests/CompositionFixture.h"
#include "VavirAzozuzOda/tests/VirtualClock.h"
#include "platform/hostclock/HostClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace divezuz {
namespace {

using testing::kSecond;
using testing::VirtualClock;

// One call of the frame handler. The buffer address is kept without a reference and serves only
// for comparison: equal addresses on neighbouring frames mean a repeat. Width and format are
// copied while the buffer is still at hand.
struct Delivered {
    std::int64_t index;
    MediaTime pts;
    const PixelBuffer* buffer;
    int width;
    PixelFormat format;
};

class Pacing : public ::testing::Test {
protected:
    Pacing() {
        compositor.setCanvas(CanvasID::landscape, CanvasConfig{16, 8, 30});
        compositor.addHandler("record",
                              [this](CanvasID, const PixelBufferRef& buffer, MediaTime pts, std::int64_t n) {
                                  frames.push_back({n, pts, buffer.get(), buffer->width(), buffer->format()});
                              });
    }
    // The time slot n must carry: n / fps seconds after host time 0, whenever the loop was
    // started. Slot 300 at 30 fps and slot 150 at 15 fps are both at 10 s.
    static MediaTime slot(std::int64_t n, int fps) {
        return HostClock::mediaTime(0) + MediaTime::make(n, fps);
    }
    std::int64_t stat(const std::map<std::string, std::int64_t>& table) {
        // A canvas without an entry counts as 0, so tests can compare a statistic that was not
        // recorded.
        auto it = table.find("landscape");
        return it == table.end() ? 0 : it->second;
    }

    // Declaration order matters: the compositor is constructed from the clock, and the loop from
    // the compositor.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    Compositor compositor{clock, ImageContext::Renderer::cpu};
    CanvasLoop loop{compositor, CanvasID::landscape};
    std::vector<Delivered> frames;
};

TEST_F(Pacing, ProgramFramesAreLockedToTheClock) {
    compositor.setProgram(CanvasID::landscape, true);
    for (int i = 0; i < 4; ++i)
        loop.pass();
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].index, 300 + std::int64_t(i)) << "the first slot not in the past";
        EXPECT_EQ(frames[i].pts, slot(300 + std::int64_t(i), 30));
        EXPECT_EQ(frames[i].width, 16);
        EXPECT_EQ(frames[i].format, PixelFormat::nv12VideoRange);
    }
    // The clock stands exactly at the last frame's slot: a pass waits up to its slot and rendering
    // costs no virtual time here.
    EXPECT_EQ(clock->ticks, HostClock::ticks(303.0 / 30));
}

TEST_F(Pacing, LateWakeUpHandsThePreviousFrameOutAgain) {
    compositor.setProgram(CanvasID::landscape, true);
    loop.pass(); // frame 300
    // The next wait is for slot 301. Waking 100 ms late is three slots at 30 fps, so the clock
    // already stands at slot 304: slots 301 to 303 get the old buffer and 304 a new render.
    clock->lateWakeUps = {100'000'000};
    loop.pass();
    ASSERT_EQ(frames.size(), 5u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(frames[std::size_t(i)].buffer, frames[0].buffer) << "the same buffer, not a new render";
        EXPECT_EQ(frames[std::size_t(i)].index, 300 + i);
        EXPECT_EQ(frames[std::size_t(i)].pts, slot(300 + i, 30));
    }
    EXPECT_EQ(frames[4].index, 304);
    EXPECT_NE(frames[4].buffer, frames[0].buffer);
    auto stats = compositor.stats();
    EXPECT_EQ(stat(stats.duplicatedFrames), 3);
    EXPECT_EQ(stat(stats.lateFramesSkipped), 0);
    // Frames 300 and 304; the three repeats count in duplicatedFrames alone.
    EXPECT_EQ(stat(stats.framesRendered), 2);
}

TEST_F(Pacing, WakingMoreThanASecondLateRepeatsItsLastSecondAndSkipsTheRest) {
    compositor.setProgram(CanvasID::landscape, true);
    loop.pass();
    clock->lateWakeUps = {1'500'000'000};
    loop.pass();
    // 45 late slots: the first 15 are skipped, the last 30 carry the previous frame.
    ASSERT_EQ(frames.size(), 1u + 30u + 1u);
    for (std::size_t i = 1; i <= 30; ++i) {
        EXPECT_EQ(frames[i].buffer, frames[0].buffer);
        // The skipped slots are the oldest, 301 to 315, so the repeats run from 316 to 345 and
        // join up with the new render at 346.
        EXPECT_EQ(frames[i].index, 301 + 15 + std::int64_t(i) - 1);
        EXPECT_EQ(frames[i].pts, slot(frames[i].index, 30));
    }
    EXPECT_EQ(frames.back().index, 301 + 45);
    EXPECT_EQ(frames.back().pts, slot(346, 30));
    auto stats = compositor.stats();
    EXPECT_EQ(stat(stats.lateFramesSkipped), 15);
    EXPECT_EQ(stat(stats.duplicatedFrames), 30);
}

// A renderer slower than a second per frame (a software renderer on a loaded machine) must still
// feed the encoders about a second of frames per pass, with indices and times rising throughout.
TEST_F(Pacing, ASlowRendererKeepsTheConsumersFedInOrder) {
    compositor.setProgram(CanvasID::landscape, true);
    loop.pass();
    // One delay for each of the four passes below. They lie on both sides of the one-second limit
    // and, with the last, exactly on it.
    for (std::uint64_t late : {1'200'000'000ull, 400'000'000ull, 5'000'000'000ull, 1'000'000'000ull})
        clock->lateWakeUps.push_back(late);
    for (int i = 0; i < 4; ++i)
        loop.pass();
    // Slots per pass: 36 late (30 repeated), 12 (all repeated), 150 (30), 30 (all); one render each.
    ASSERT_EQ(frames.size(), 1u + (30 + 1) + (12 + 1) + (30 + 1) + (30 + 1));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].index, frames[i - 1].index);
        EXPECT_GT(frames[i].pts, frames[i - 1].pts);
        EXPECT_EQ(frames[i].pts, slot(frames[i].index, 30));
    }
    // Each pass moves on by its late slots plus the one it renders: 300 + 4 + 228 = 532.
    EXPECT_EQ(frames.back().index, 300 + 4 + 36 + 12 + 150 + 30);
    auto stats = compositor.stats();
    EXPECT_EQ(stat(stats.duplicatedFrames), 30 + 12 + 30 + 30);
    // Late slots beyond 30 in a pass are skipped: 36 - 30 = 6 and 150 - 30 = 120. The pass that is
    // exactly 30 slots late skips none.
    EXPECT_EQ(stat(stats.lateFramesSkipped), 6 + 120);
    EXPECT_EQ(stat(stats.framesRendered), 5);
}

// What the repeated-frame count counts: slots of the canvas at its own rate. A canvas at 60 fps whose
// renders take two slots repeats every other slot; an encode at 30 fps takes the even slots only, all of
// them fresh renders, so the count runs as high as the frames rendered while that encode repeats none.
TEST_F(Pacing, RepeatedFramesAreCountedAtTheCanvasRate) {
    compositor.setCanvas(CanvasID::landscape, CanvasConfig{16, 8, 60});
    compositor.setProgram(CanvasID::landscape, true);
    // The extra tick makes up for a division that rounds down; without it the wake-up could fall
    // just short of the following slot and nothing would be repeated.
    const std::uint64_t oneSlot = kSecond / 60 + 1;
    loop.pass();
    for (int i = 0; i < 20; ++i) {
        clock->lateWakeUps.push_back(oneSlot);
        loop.pass();
    }
    auto stats = compositor.stats();
    EXPECT_EQ(stat(stats.duplicatedFrames), 20);
    EXPECT_EQ(stat(stats.framesRendered), 21);
    std::vector<const Delivered*> halfRate;
    // Emulates the 30 fps encode by taking the slots with the parity of the first one. The handler
    // gets 1 + 20 * 2 = 41 frames, repeat and render in turn after the first, so this picks the 21
    // renders.
    for (const Delivered& f : frames)
        if (f.index % 2 == frames.front().index % 2) halfRate.push_back(&f);
    ASSERT_EQ(halfRate.size(), 21u);
    for (std::size_t i = 1; i < halfRate.size(); ++i)
        EXPECT_NE(halfRate[i]->buffer, halfRate[i - 1]->buffer) << "slot " << halfRate[i]->index;
}

// With no earlier frame to hand out again, the missed slots 301 to 303 cannot be repeated. They
// are counted as skipped, and the one frame delivered is slot 304.
TEST_F(Pacing, FirstLateWakeUpWithoutAFrameCountsAsSkipped) {
    compositor.setProgram(CanvasID::landscape, true);
    clock->ticks += kSecond / 60; // between slots: the first pass waits for slot 301
    clock->lateWakeUps = {100'000'000};
    loop.pass();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].index, 304);
    EXPECT_EQ(stat(compositor.stats().lateFramesSkipped), 3);
}

// Without a program the loop runs on the preview's 15 fps grid instead of the canvas's 60. The
// third pass waits for slot 152 and wakes 200 ms late, which is three slots, so it delivers 155
// and nothing for 152 to 154.
TEST_F(Pacing, PreviewOnlyCanvasRunsAtTheDemandedRateWithoutStatistics) {
    compositor.setCanvas(CanvasID::landscape, CanvasConfig{1280, 720, 60});
    compositor.setPreviewDemand(CanvasID::landscape, 15);
    loop.pass();
    loop.pass();
    clock->lateWakeUps = {200'000'000};
    loop.pass();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].index, 150);
    EXPECT_EQ(frames[1].pts, slot(151, 15));
    EXPECT_EQ(frames[2].index, 152 + 3) << "late slots advance the index but are not handed out";
    // A preview-only canvas 1280 wide arrives 960 wide and in bgra, while program frames come as
    // nv12VideoRange.
    EXPECT_EQ(frames[0].width, 960);
    EXPECT_EQ(frames[0].format, PixelFormat::bgra);
    auto stats = compositor.stats();
    EXPECT_EQ(stat(stats.duplicatedFrames) + stat(stats.lateFramesSkipped), 0);
    EXPECT_EQ(stats.tickJitterP99Ms, 0);
}

TEST_F(Pacing, NoDemandIdlesAndProgramRestartsTheCadence) {
    std::uint64_t before = clock->ticks;
    loop.pass();
    EXPECT_TRUE(frames.empty());
    // With nothing to draw, a pass still moves the clock by 50 ms, so a thread calling it in a
    // loop does not spin.
    EXPECT_EQ(clock->ticks - before, HostClock::ticks(0.05));

    compositor.setCanvas(CanvasID::landscape, CanvasConfig{16, 8, 60});
    compositor.setPreviewDemand(CanvasID::landscape, 15);
    loop.pass();
    loop.pass();
    // Moves off the preview's slot so that the restart has to find a slot on the new grid. The
    // clock is then at about 10.143 s, which at 60 fps lies between slots 608 and 609, and 609 is
    // expected.
    clock->ticks += kSecond / 100;
    compositor.setProgram(CanvasID::landscape, true);
    // Read before the pass, which moves the clock itself.
    double elapsed = HostClock::seconds(clock->ticks);
    loop.pass();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].index, std::int64_t(std::ceil(elapsed * 60)));
    EXPECT_EQ(frames[2].pts, slot(frames[2].index, 60));
    EXPECT_EQ(frames[2].format, PixelFormat::nv12VideoRange);
}

TEST_F(Pacing, JitterIsThe99thPercentileOfLateness) {
    compositor.setProgram(CanvasID::landscape, true);
    loop.pass(); // on time
    for (std::size_t i = 1; i < CanvasLoop::kJitterWindow; ++i) {
        // Then 593 wake-ups 1 ms late and six 20 ms late: the 99th percentile (index 594 of 600
        // sorted samples) is the first of the six.
        clock->lateWakeUps = {i < 594 ? 1'000'000u : 20'000'000u};
        loop.pass();
    }
    EXPECT_NEAR(compositor.stats().tickJitterP99Ms, 20, 1e-6);
    // Even 20 ms is less than a slot of 33.3 ms, so lateness shows in the jitter without costing a
    // frame.
    EXPECT_EQ(stat(compositor.stats().duplicatedFrames), 0);
}

/// A colour whose first picture takes `firstCost` of the virtual clock, as a first composition does
/// (the buffer, text and filters laid out at the canvas's size); later ones take no time.
class SlowFirstPicture final : public VideoSource {
public:
    SlowFirstPicture(VirtualClock& clock, std::uint64_t firstCost) : clock_(clock), cost_(firstCost) {}
    Uuid id() const override { return id_; }
    Size nativeSize() const override { return {16, 8}; }
    // Advances the clock from inside the draw, so the loop sees the time pass during its render.
    // The exchange takes the cost and leaves 0, which makes one picture pay it; both fields it
    // changes are mutable because image() is const.
    std::optional<Image> image(const SourceTime&) const override {
        clock_.ticks += std::exchange(cost_, 0);
        ++pictures;
        return Image::constant(Color{1, 0, 0, 1}).croppedTo(Rect(0, 0, 16, 8));
    }
    /// The next picture takes `cost`.
    void slowNext(std::uint64_t cost) { cost_ = cost; }
    const Uuid id_ = Uuid::random();
    mutable int pictures = 0;

private:
    // Not owned: the clock must outlive this source. In the test below it belongs to the fixture.
    VirtualClock& clock_;
    mutable std::uint64_t cost_;
};

// The first program frame is drawn before the cadence starts: however long it takes, the first
// frame handed out is on time and nothing is repeated, here and when the canvas changes size.
TEST_F(Pacing, ACostlyFirstFrameIsPaidBeforeTheCadenceStarts) {
    auto source = std::make_shared<SlowFirstPicture>(*clock, 100'000'000); // three slots at 30 fps
    testing::Document doc;
    // The same id has to appear in the descriptor, the scene item and the setSources() map, since
    // it is what ties the picture in the scene to the slow source object.
    SourceDescriptor descriptor(source->id(), "slow", SourceKind::color, "#FF0000");
    doc.collection.sources.push_back(descriptor);
    const Uuid scene = doc.scene("program");
    doc.add(scene, source->id(), testing::box(0, 0, 1, 1));
    doc.collection.activeSceneID = scene;
    compositor.setCollection(doc.collection);
    compositor.setSources({{source->id(), source}});
    compositor.setProgram(CanvasID::landscape, true);
    for (int i = 0; i < 4; ++i)
        loop.pass();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(source->pictures, 5) << "one warm-up draw, then one per frame";
    // The warm-up begins at slot 300 and takes 100 ms, three slots, so the cadence starts at 303
    // with nothing late.
    EXPECT_EQ(frames[0].index, 303) << "the first slot after the warm-up draw";
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].index, frames[i - 1].index + 1);
        EXPECT_NE(frames[i].buffer, frames[i - 1].buffer) << "a new render, not a repeat";
    }
    EXPECT_EQ(stat(compositor.stats().duplicatedFrames), 0);
    EXPECT_EQ(stat(compositor.stats().framesRendered), 4) << "the warm-up draw is not a frame";

    // A new canvas size starts a new cadence with a warm-up draw of its own.
    source->slowNext(200'000'000);
    compositor.setCanvas(CanvasID::landscape, CanvasConfig{32, 16, 30});
    // Drops the 16-pixel frames, so the width check below proves that the first frame after the
    // change already has the new size.
    frames.clear();
    loop.pass();
    loop.pass();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].width, 32);
    // The 200 ms draw is worth six slots. Had it fallen between these two frames, the index would
    // jump or repeats would appear.
    EXPECT_EQ(frames[1].index, frames[0].index + 1);
    EXPECT_EQ(stat(compositor.stats().duplicatedFrames), 0);
}

// Counts deliveries per render target and keeps the size of the latest one. The pixel format is
// checked inside the handler, so it holds for each picture delivered.
class ViewPacing : public ::testing::Test {
protected:
    ViewPacing() {
        compositor.setCanvas(CanvasID::landscape, CanvasConfig{32, 18, 30});
        compositor.addViewHandler(
            "count", [this](const RenderTarget& target, const PixelBufferRef& buffer, MediaTime) {
                ++counts[target];
                sizes[target] = {buffer->width(), buffer->height()};
                EXPECT_EQ(buffer->format(), PixelFormat::bgra);
            });
    }
    // Ends because passes move the virtual clock; one that left it standing would loop here
    // forever. The last pass may run past the end, which is one reason the counts are compared
    // with a tolerance of 1.
    void runFor(double seconds) {
        std::uint64_t end = clock->ticks + HostClock::ticks(seconds);
        while (clock->ticks < end)
            loop.pass();
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    Compositor compositor{clock, ImageContext::Renderer::cpu};
    ViewLoop loop{compositor};
    std::map<RenderTarget, int> counts;
    std::map<RenderTarget, std::pair<int, int>> sizes;
};

TEST_F(ViewPacing, EachTargetAtItsOwnRate) {
    RenderTarget preview = RenderTarget::preview(CanvasID::landscape);
    RenderTarget multiview = RenderTarget::multiview(CanvasID::landscape);
    RenderTarget slow = RenderTarget::preview(CanvasID::vertical);
    compositor.setCanvas(CanvasID::vertical, CanvasConfig{18, 32, 30});
    // A demand is a frame rate and the length of the long side. The preview's 64 is twice the
    // canvas width, so the size follows the demand even beyond the canvas: 32x18 becomes 64x36.
    compositor.setTargets({{preview, {30, 64}}, {multiview, {10, 32}}, {slow, {1, 16}}});
    runFor(1.0);
    EXPECT_NEAR(counts[preview], 30, 1);
    EXPECT_NEAR(counts[multiview], 10, 1);
    EXPECT_EQ(counts[slow], 1);
    EXPECT_EQ(sizes[preview], (std::pair{64, 36}));
    EXPECT_EQ(sizes[multiview], (std::pair{32, 18})) << "the multiview grid is 16:9";
    // The long side is the height here. 16 * 18 / 32 would be 9, and the expected width is the
    // even number below it.
    EXPECT_EQ(sizes[slow], (std::pair{8, 16}));
}

TEST_F(ViewPacing, DroppedTargetsAreForgottenAndServedAtOnceWhenBack) {
    RenderTarget preview = RenderTarget::preview(CanvasID::landscape);
    compositor.setTargets({{preview, {1, 32}}, {RenderTarget::multiview(CanvasID::landscape), {0, 32}}});
    EXPECT_EQ(compositor.state()->targets.size(), 1u) << "a demand of 0 fps is dropped";
    loop.pass();
    EXPECT_EQ(counts[preview], 1);
    compositor.setTargets({});
    // This pass sees no targets and forgets the preview's due time. At 1 fps a remembered one
    // would hold back the next picture for a second.
    loop.pass();
    EXPECT_TRUE(loop.nextDue().empty());
    compositor.setTargets({{preview, {1, 32}}});
    loop.pass();
    EXPECT_EQ(counts[preview], 2) << "rendered again at once, not a second later";
}

// Views resized through many sizes and then closed keep a pool only for each size still drawn.
TEST_F(ViewPacing, PoolsFollowTheSizesViewsAreDrawnAt) {
    RenderTarget preview = RenderTarget::preview(CanvasID::landscape);
    RenderTarget projector = RenderTarget::multiview(CanvasID::landscape);
    // Goes through 49 sizes. The assertion on the pool count sits inside the loop, so a pool left
    // over from an earlier size fails at the step where it should have gone.
    for (int side = 16; side <= 400; side += 8) {
        compositor.setTargets({{preview, {30, side}}, {projector, {30, 64}}});
        loop.pass();
        ASSERT_EQ(sizes[preview].first, side);
        // At a long side of 64 the preview and the projector are both 64x36 and share a pool; at
        // the other steps their sizes differ and there are two.
        ASSERT_EQ(compositor.viewPoolCount(), side == 64 ? 1u : 2u) << "at long side " << side;
    }
    compositor.setTargets({{preview, {30, 400}}});
    loop.pass();
    EXPECT_EQ(compositor.viewPoolCount(), 1u) << "the closed projector's size is no longer drawn";
    compositor.setTargets({});
    loop.pass();
    EXPECT_EQ(compositor.viewPoolCount(), 0u);
}

} // namespace
} // namespace divezuz
