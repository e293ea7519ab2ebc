// When the canvas or an encoder can't keep up: judged over a window of ticks, said once with the figures of
// when it was judged, and said again only when a stage falls behind or keeps up.
#include "app/model/PaceWatch.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {

/// Cumulative counters of one canvas ("landscape") and one encode ("E1"), grown by a tick's worth.
struct Feed {
    PaceWatch watch;
    std::vector<PaceWatch::Canvas> canvases{{CanvasID::landscape, 1920, 1080, 30}};
    CompositorStats compositor;
    EncoderStats encode;
    double at = 0;

    Feed() {
        encode.id = "E1";
        encode.summary = "1920x1080@30 H.264 6000k";
    }
    /// One tick a second later: frames drawn, repeated and skipped by the canvas, encoded and dropped by
    /// the encoder in that second; the canvas's average drawing time now. True when the notice changed.
    std::int64_t soundLost = 0;

    bool tick(int drawn, int repeated, double drawMs, int encoded = 30, int dropped = 0, int skipped = 0) {
        at += 1;
        compositor.framesRendered["landscape"] += drawn;
        compositor.duplicatedFrames["landscape"] += repeated;
        compositor.lateFramesSkipped["landscape"] += skipped;
        compositor.avgRenderMs["landscape"] = drawMs;
        encode.framesIn += encoded;
        encode.droppedBeforeEncode += dropped;
        return watch.update(at, canvases, compositor, {encode}, soundLost);
    }
    /// `n` like ticks; how many of them changed the notice.
    int ticks(int n, int drawn, int repeated, double drawMs, int encoded = 30, int dropped = 0) {
        int changes = 0;
        for (int i = 0; i < n; ++i)
            changes += tick(drawn, repeated, drawMs, encoded, dropped);
        return changes;
    }
};

const std::string canvasAdvice =
    "Lower the resolution or the frame rate in Settings ▸ Output, or hide the sources that cost most.";

} // namespace

TEST(PaceWatch, ACanvasThatDrawsTooSlowlyIsSaidOnceInItsOwnFigures) {
    Feed f;
    EXPECT_EQ(f.ticks(3, 14, 16, 72), 0) << "not judged on less than a window";
    EXPECT_FALSE(f.watch.notice());
    EXPECT_EQ(f.ticks(3, 14, 16, 72.4), 1);
    EXPECT_EQ(f.watch.notice(), "Drawing 1080p30 takes 72 ms a frame here, more than the 33 ms a frame has: "
                                "53 % of the stream’s frames repeat the one before. " +
                                    canvasAdvice);
    // Still behind, with other figures: nothing new is said, and the first figures stand.
    const auto said = f.watch.notice();
    EXPECT_EQ(f.ticks(10, 10, 20, 95), 0);
    EXPECT_EQ(f.watch.notice(), said);
    // Near the line (5 % lost) it stays behind rather than being said again and again...
    EXPECT_EQ(f.ticks(6, 57, 3, 30), 0);
    EXPECT_TRUE(f.watch.notice());
    // ...until it truly keeps up.
    EXPECT_EQ(f.ticks(6, 30, 0, 20), 1);
    EXPECT_FALSE(f.watch.notice());
    EXPECT_EQ(f.ticks(10, 30, 0, 20), 0);
}

TEST(PaceWatch, WhatCountsAsBehind) {
    struct Row {
        const char* name;
        int drawn, repeated, skipped;
        double drawMs;
        int encoded, dropped;
        std::optional<std::string> notice;
    };
    const Row rows[] = {
        {"keeps up", 30, 0, 0, 12, 30, 0, std::nullopt},
        {"a repeated frame a second (3 %)", 29, 1, 0, 12, 30, 0, std::nullopt},
        {"drawing fits, the computer is busy", 24, 6, 0, 21, 30, 0,
         "The canvas can’t keep up at 1080p30: 20 % of the stream’s frames repeat the one before, although "
         "drawing takes 21 of the 33 ms a frame has; other work keeps this computer busy. " +
             canvasAdvice},
        {"more than a second behind", 10, 15, 5, 80, 30, 0,
         "Drawing 1080p30 takes 80 ms a frame here, more than the 33 ms a frame has: 67 % of the stream’s "
         "frames repeat the one before or are missing. " +
             canvasAdvice},
        {"the encoder skips", 30, 0, 0, 12, 20, 10,
         "The encoder skips 33 % of the frames of E1 1920x1080@30 H.264 6000k: it encodes 20 of 30 frames a "
         "second here. Lower the resolution or the frame rate in Settings ▸ Output."},
        {"both", 15, 15, 0, 60, 24, 6,
         "Drawing 1080p30 takes 60 ms a frame here, more than the 33 ms a frame has: 50 % of the stream’s "
         "frames repeat the one before. The encoder skips 20 % of the frames of E1 1920x1080@30 H.264 6000k: "
         "it encodes 24 of 30 frames a second here. " +
             canvasAdvice},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Feed f;
        for (int i = 0; i < 6; ++i)
            f.tick(row.drawn, row.repeated, row.drawMs, row.encoded, row.dropped, row.skipped);
        EXPECT_EQ(f.watch.notice(), row.notice);
    }
}

TEST(PaceWatch, AStageThatJoinsOrLeavesIsSaidAgain) {
    Feed f;
    EXPECT_EQ(f.ticks(6, 30, 0, 12, 20, 10), 1);
    ASSERT_TRUE(f.watch.notice());
    EXPECT_EQ(f.watch.notice()->rfind("The encoder skips", 0), 0u);
    // The canvas falls behind too: one new notice naming both.
    EXPECT_EQ(f.ticks(6, 15, 15, 60, 20, 10), 1);
    EXPECT_EQ(f.watch.notice()->rfind("Drawing 1080p30 takes 60 ms", 0), 0u);
    EXPECT_NE(f.watch.notice()->find("The encoder skips"), std::string::npos);
    // Streaming ends: the notice goes with it, and a new session starts afresh.
    EXPECT_TRUE(f.watch.reset());
    EXPECT_FALSE(f.watch.notice());
    EXPECT_FALSE(f.watch.reset());
    EXPECT_EQ(f.ticks(4, 15, 15, 60), 0) << "a new window";
}

// Sound the mix left out as too late is said once, as a lagging picture is, and said gone once none is
// left out over a window.
TEST(PaceWatch, SoundLeftOutOfTheMixIsSaidOnce) {
    Feed f;
    f.ticks(6, 30, 0, 12);
    // 100 ms a second: a tenth of the sound.
    int changes = 0;
    for (int i = 0; i < 6; ++i) {
        f.soundLost += 4'800;
        changes += f.tick(30, 0, 12);
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.watch.notice(),
              "0.1 s of the sources’ sound came too late for the mix in the last 5 s and was "
              "left out: other work keeps this computer busy. Close other programs that keep "
              "the processor busy, or lower the resolution or the frame rate in Settings ▸ "
              "Output.");
    // A little still lost keeps it said; a window with none ends it.
    f.soundLost += 100;
    EXPECT_EQ(f.tick(30, 0, 12), 0);
    EXPECT_EQ(f.ticks(4, 30, 0, 12), 0);
    EXPECT_EQ(f.ticks(2, 30, 0, 12), 1);
    EXPECT_FALSE(f.watch.notice());

    // Less than 2 % of the window is not behind.
    Feed slight;
    for (int i = 0; i < 10; ++i) {
        slight.soundLost += 480; // 10 ms a second
        EXPECT_FALSE(slight.tick(30, 0, 12));
    }
}
