/*
 * Submits page snapshots to a BrowserFrameStore and checks which of them get published, at what
 * size, how many stay in memory and what the statistics say. Uploads run on the store's own queue,
 * so a test flushes before it reads seq(), latest() or stats(). Where timing matters, a clock
 * supplied by the test replaces the real one; since the store reads it during an upload, blocking
 * the clock also stalls the queue.
 */
#include "VavirAzozuzOda/browser/BrowserFrameStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace divezuz {
namespace {

BitmapRef snapshot(int w, int h) {
    return std::make_shared<const Bitmap>(w, h);
}

/// A clock the test moves; it can hold the upload queue inside an upload until released.
struct TestClock {
    std::mutex mutex;
    std::condition_variable cv;
    double now = 100;
    bool hold = false;
    bool held = false;

    // The returned function keeps a pointer to this object, so the clock must outlive the store;
    // the tests declare it first.
    BrowserFrameStore::Clock function() {
        return [this] {
            std::unique_lock lock(mutex);
            // Set at each reading and never cleared, so waitUntilHeld() tells only that the clock
            // has been read at least once. It is meant for the first upload after `hold` was set.
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return !hold; });
            return now;
        };
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return held; });
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        cv.notify_all();
    }
};

TEST(BrowserFrameStore, OnlyTheNewestWaitingSnapshotIsUploaded) {
    TestClock clock;
    clock.hold = true;
    auto store = BrowserFrameStore::make({1280, 720}, clock.function());
    // The two numbers are the costs of the snapshot and of the main thread, in seconds; the
    // statistics report them in milliseconds.
    store->submit(snapshot(100, 10), 0.01, 0.001);
    // Without this wait the second snapshot could replace the first before its upload began, and
    // only one frame would be published.
    clock.waitUntilHeld(); // the first upload is running
    store->submit(snapshot(200, 10), 0.01, 0.001);
    store->submit(snapshot(300, 10), 0.01, 0.001);
    store->submit(snapshot(400, 10), 0.01, 0.001);
    clock.release();
    store->flush();
    // Widths 100 and 400 are published; 200 and 300 were replaced while they waited.
    EXPECT_EQ(store->seq(), 2u);
    EXPECT_EQ(store->stats().frames, 2u);
    EXPECT_EQ(store->stats().pixelWidth, 400);
}

TEST(BrowserFrameStore, PublishesAtTheConfiguredSize) {
    auto store = BrowserFrameStore::make({1280, 720});
    store->submit(snapshot(2560, 1440), 0, 0);
    store->flush();
    ASSERT_TRUE(store->latest());
    EXPECT_EQ(store->latest()->extent(), Rect(0, 0, 1280, 720));
    // The statistics keep the snapshot's own width, not the published one.
    EXPECT_EQ(store->stats().pixelWidth, 2560);

    store->submit(snapshot(1280, 720), 0, 0);
    store->flush();
    EXPECT_EQ(store->latest()->extent(), Rect(0, 0, 1280, 720));

    store->submit(std::make_shared<const Bitmap>(), 0, 0); // 0 × 0: published without scaling
    store->flush();
    EXPECT_EQ(store->seq(), 3u);
    EXPECT_EQ(store->stats().pixelWidth, 0);

    // Each side is limited to 16…4096 by itself, so the proportions are not kept.
    EXPECT_EQ(BrowserFrameStore::clampedSize({5, 9000}), (Size{16, 4096}));
    store->setSize({8000, 1});
    EXPECT_EQ(store->size(), (Size{4096, 16}));
}

TEST(BrowserFrameStore, NothingIsPublishedAfterClosing) {
    auto store = BrowserFrameStore::make({64, 64});
    store->submit(snapshot(64, 64), 0, 0);
    store->flush();
    store->close();
    EXPECT_FALSE(store->latest());
    // Taken after close(), so the comparison covers only what the late submit might change.
    auto before = store->stats();
    store->submit(snapshot(64, 64), 0.5, 0.5);
    store->flush();
    EXPECT_FALSE(store->latest());
    EXPECT_EQ(store->stats(), before);
    EXPECT_EQ(store->seq(), 1u);
}

TEST(BrowserFrameStore, HoldsThePublishedFrameAndNoPileOfWaitingOnes) {
    auto store = BrowserFrameStore::make({320, 180});
    for (int frame = 0; frame < 300; ++frame) {
        store->submit(snapshot(320, 180), 0, 0);
        store->flush();
        ASSERT_EQ(store->heldFrames(), 1) << "after frame " << frame;
    }
    // A picture still being drawn keeps its frame until it is let go of.
    auto drawn = store->latest();
    store->submit(snapshot(320, 180), 0, 0);
    store->flush();
    // The frame held by `drawn` and the newly published one. Letting go of `drawn` takes effect at
    // once, without a flush.
    EXPECT_EQ(store->heldFrames(), 2);
    drawn.reset();
    EXPECT_EQ(store->heldFrames(), 1);
    store->close();
    EXPECT_EQ(store->heldFrames(), 0);

    // Snapshots arriving during a stalled upload replace one another.
    TestClock clock;
    clock.hold = true;
    auto stalled = BrowserFrameStore::make({320, 180}, clock.function());
    stalled->submit(snapshot(320, 180), 0, 0);
    clock.waitUntilHeld();
    for (int frame = 0; frame < 300; ++frame)
        stalled->submit(snapshot(320, 180), 0, 0);
    EXPECT_EQ(stalled->heldFrames(), 2) << "the one being uploaded and the newest waiting";
    clock.release();
    stalled->flush();
    EXPECT_EQ(stalled->heldFrames(), 1);
    // 301 snapshots went in, but only the first and the last were uploaded.
    EXPECT_EQ(stalled->seq(), 2u);
}

TEST(BrowserFrameStore, RatesAndCostsCloseAfterOneSecond) {
    TestClock clock;
    auto store = BrowserFrameStore::make({64, 64}, clock.function());
    store->submit(snapshot(64, 64), 0.020, 0.002);
    store->flush();
    store->submit(snapshot(64, 64), 0.040, 0.004);
    store->flush();
    EXPECT_EQ(store->stats().fps, 0) << "the window has not closed yet";
    {
        // The upload queue reads `now` under the same mutex.
        std::lock_guard lock(clock.mutex);
        clock.now = 101; // one second after the window began
    }
    store->submit(snapshot(64, 64), 0.030, 0.003);
    store->flush();
    auto stats = store->stats();
    // Three frames in the second from 100 to 101. The costs are averages over the same window: (20
    // + 40 + 30) / 3 = 30 ms and (2 + 4 + 3) / 3 = 3 ms.
    EXPECT_DOUBLE_EQ(stats.fps, 3.0);
    EXPECT_NEAR(stats.snapshotMs, 30, 1e-9);
    EXPECT_NEAR(stats.mainMs, 3, 1e-9);
    EXPECT_EQ(stats.uploadMs, 0) << "the test clock stood still during each upload";

    // Changes made through the callback show in the next stats() without a flush.
    store->updateStats([](BrowserSourceStats& s) {
        s.loaded = true;
        s.lastError = "The page could not be loaded.";
    });
    EXPECT_TRUE(store->stats().loaded);
    EXPECT_EQ(store->stats().lastError, "The page could not be loaded.");
}

} // namespace
} // namespace divezuz
