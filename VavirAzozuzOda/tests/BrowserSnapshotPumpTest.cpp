#include "VavirAzozuzOda/browser/BrowserSnapshotPump.h"
#include "VavirAzozuzOda/tests/FakePageView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

using testing::FakePageView;

class BrowserSnapshotPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        pump->setView(view);
        pump->setWidth(1920, 2);
        pump->setRunning(true);
        pump->setHasPage(true);
    }
    void commit() { pump->setCommitted(true); }

    VirtualMainQueue queue;
    std::shared_ptr<BrowserFrameStore> store =
        BrowserFrameStore::make({64, 64}, {}, BrowserFrameStore::Uploads::withinSubmit);
    std::shared_ptr<FakePageView> view = std::make_shared<FakePageView>(queue);
    std::shared_ptr<BrowserSnapshotPump> pump = BrowserSnapshotPump::make(queue, store);
};

TEST_F(BrowserSnapshotPumpTest, KeepsTheCadenceWhenSnapshotsAreQuick) {
    EXPECT_TRUE(view->issued.empty()) << "nothing before a commit";
    commit();
    ASSERT_EQ(view->issued.size(), 1u) << "the first snapshot at once";
    EXPECT_EQ(view->lastWidth, 960) << "width in points at backing scale 2";
    queue.advance(1s - 1ms);
    ASSERT_EQ(view->issued.size(), 30u);
    for (std::size_t i = 1; i < view->issued.size(); ++i)
        EXPECT_NEAR(view->issued[i] - view->issued[i - 1], 1.0 / 30, 1e-6);
    // Uploads keep only the newest waiting snapshot, so the store may publish fewer than were taken.
    store->flush();
    EXPECT_GE(store->seq(), 1u);
    EXPECT_EQ(store->stats().pixelWidth, 4);
}

TEST_F(BrowserSnapshotPumpTest, SlowSnapshotsRestartTheCadenceFromTheirCompletion) {
    view->latency = 50ms;
    commit();
    queue.advance(500ms);
    ASSERT_GE(view->issued.size(), 10u);
    for (std::size_t i = 1; i < view->issued.size(); ++i)
        EXPECT_NEAR(view->issued[i] - view->issued[i - 1], 0.050, 1e-6);
}

TEST_F(BrowserSnapshotPumpTest, RateChangeShootsAtOnceAndAnArmedWakeUpIgnoresOtherCalls) {
    commit();
    queue.advance(15ms); // the snapshot completed; a wake-up is armed for 1/30 s
    ASSERT_TRUE(pump->timerArmed());
    std::size_t before = view->issued.size();
    pump->pump();
    pump->watchdogTick();
    pump->setCommitted(true);
    EXPECT_EQ(view->issued.size(), before);
    EXPECT_FALSE(pump->inFlight());

    pump->setFPS(10);
    // The armed wake-up still holds the pump; when it fires the new rate's first shot is due at once.
    queue.advance(20ms);
    EXPECT_EQ(view->issued.size(), before + 1);
    queue.advance(1s);
    EXPECT_NEAR(view->issued.back() - view->issued[view->issued.size() - 2], 0.1, 1e-6);
}

TEST_F(BrowserSnapshotPumpTest, LateCompletionsChangeNothing) {
    view->latency = 100ms;
    commit();
    ASSERT_TRUE(pump->inFlight());
    pump->invalidate(); // a reload
    pump->setCommitted(false);
    queue.advance(200ms);
    EXPECT_EQ(view->issued.size(), 1u) << "the stale completion did not pump";
    store->flush();
    EXPECT_EQ(store->seq(), 0u);
}

TEST_F(BrowserSnapshotPumpTest, WatchdogAbandonsAHungSnapshotAfterThreeSeconds) {
    view->hang = true;
    commit();
    auto late = std::move(view->pending);
    for (int tick = 1; tick <= 3; ++tick) {
        queue.advance(1s);
        pump->watchdogTick();
    }
    EXPECT_EQ(pump->abandoned(), 0);
    EXPECT_EQ(view->issued.size(), 1u);
    queue.advance(1s);
    pump->watchdogTick();
    EXPECT_EQ(pump->abandoned(), 1);
    EXPECT_EQ(view->issued.size(), 2u) << "retried at once";
    late(PageSnapshot{4, 4, [] { return Bitmap(4, 4); }},
         std::nullopt); // the abandoned one turns up after all
    EXPECT_TRUE(pump->inFlight()) << "the retry is still the one in flight";
    store->flush();
    EXPECT_EQ(store->seq(), 0u);
}

TEST_F(BrowserSnapshotPumpTest, FailedSnapshotsRecordTheirErrorAndPumpingGoesOn) {
    view->failWith = "The page could not be drawn.";
    commit();
    queue.advance(100ms);
    EXPECT_EQ(store->stats().lastError, "The page could not be drawn.");
    EXPECT_GE(view->issued.size(), 3u);
}

TEST_F(BrowserSnapshotPumpTest, APageThatDoesNotPaintMakesNoNewPicture) {
    view->tellsOfPaints = true;
    commit();
    ASSERT_EQ(view->issued.size(), 1u) << "a new document's first picture at once";
    queue.advance(2s);
    EXPECT_EQ(view->issued.size(), 1u) << "nothing drawn, nothing taken";
    store->flush();
    EXPECT_EQ(store->seq(), 1u);

    // A paint is taken at the next due time; several paints within one frame interval make one picture.
    pump->pagePainted();
    EXPECT_EQ(view->issued.size(), 2u);
    pump->pagePainted();
    pump->pagePainted();
    queue.advance(1s);
    EXPECT_EQ(view->issued.size(), 3u);
    // Painting once a second for ten seconds, with the snapshot in flight at times: one picture each.
    for (int second = 0; second < 10; ++second) {
        pump->pagePainted();
        queue.advance(5ms);
        pump->pagePainted(); // while the snapshot is in flight: its picture may miss this one
        queue.advance(995ms);
    }
    EXPECT_EQ(view->issued.size(), 3u + 20u);

    // A snapshot that failed is taken again though the page drew nothing since.
    view->failWith = "The page could not be drawn.";
    pump->pagePainted();
    queue.advance(40ms);
    view->failWith.reset();
    const std::size_t afterFailures = view->issued.size();
    queue.advance(1s);
    EXPECT_EQ(view->issued.size(), afterFailures + 1);

    // Still for long, the page is asked now and then whether it answers; its picture is not published
    // again.
    store->flush();
    const std::uint64_t published = store->seq();
    const std::size_t still = view->issued.size();
    for (int tick = 0; tick < 11; ++tick) {
        queue.advance(1s);
        pump->watchdogTick();
    }
    EXPECT_EQ(view->issued.size(), still + 2) << "a check-up every five seconds";
    store->flush();
    EXPECT_EQ(store->seq(), published);
}

TEST_F(BrowserSnapshotPumpTest, AHiddenPageTakesNoSnapshotsUntilItIsShownAgain) {
    pump->setOnlyWhileShown(true);
    commit();
    ASSERT_EQ(view->issued.size(), 1u) << "a page just made gets its first picture";
    // A program at 30 fps asks for the picture every frame.
    auto showFor = [&](std::chrono::milliseconds span) {
        for (auto spent = 0ms; spent < span; spent += 33ms) {
            store->noteAsked();
            queue.advance(33ms);
        }
    };
    showFor(1s);
    EXPECT_GE(view->issued.size(), 25u);
    // Nothing asks: after a while the page is hidden and takes none, however long.
    queue.advance(3s);
    const std::size_t hidden = view->issued.size();
    queue.advance(10s);
    EXPECT_EQ(view->issued.size(), hidden);
    // Shown again: within a few frames it shoots at its rate.
    store->noteAsked();
    queue.advance(150ms);
    EXPECT_GT(view->issued.size(), hidden);
    showFor(1s);
    EXPECT_GE(view->issued.size(), hidden + 25);
    // A preview at one frame a second keeps it shown.
    const std::size_t previewed = view->issued.size();
    for (int second = 0; second < 5; ++second) {
        store->noteAsked();
        queue.advance(1s);
    }
    EXPECT_GE(view->issued.size(), previewed + 5 * 25);
}

/// Holds the store's uploads where they read the page's pixels until the test lets them through.
struct UploadGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;

    void pass() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void set(bool opened) {
        std::lock_guard lock(mutex);
        open = opened;
        cv.notify_all();
    }
};

TEST(BrowserSnapshotPumpHeldFrames, ThePageHoldsTheShownFrameAndTheOneBeingMadeHoweverSlowTheUploads) {
    VirtualMainQueue queue;
    auto gate = std::make_shared<UploadGate>();
    auto store = BrowserFrameStore::make({1280, 720}); // uploads on the store's own queue
    // Opens the gate before the store joins its queue, whatever the test ends with.
    std::shared_ptr<void> openAtEnd(nullptr, [gate](void*) { gate->set(true); });
    auto view = std::make_shared<FakePageView>(queue);
    view->onRead = [gate] { gate->pass(); };
    auto pump = BrowserSnapshotPump::make(queue, store);
    pump->setView(view);
    pump->setRunning(true);
    pump->setHasPage(true);
    pump->setCommitted(true);

    int most = 0;
    for (int frame = 0; frame < 300; ++frame) {
        // Three frame intervals go by while the upload of the last snapshot is stuck.
        queue.advance(100ms);
        most = std::max(most, store->heldFrames());
        gate->set(true);
        store->flush();
        gate->set(false);
        queue.runUntilIdle();
    }
    EXPECT_LE(most, 2) << "page frames held at once";
    EXPECT_EQ(store->seq(), 300u);
    EXPECT_EQ(view->issued.size(), 301u) << "each snapshot once the last was published";
}

} // namespace
} // namespace divezuz
