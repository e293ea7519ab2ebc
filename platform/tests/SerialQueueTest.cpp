/*
 * Exercises a queue that runs tasks one at a time on its own thread, and the repeating timer built
 * on it: ordering, delayed tasks, cancelling, exceptions and shutdown. Tests that need a known
 * state hold the queue's thread with a Gate, post or cancel behind it, then let it go. Results
 * come back through a future or through sync, which returns after the queue has reached that
 * point, so plain variables written by tasks can be read afterwards. Objects that tasks capture by
 * reference have to outlive those tasks, which makes declaration order matter.
 */
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/RepeatingTimer.h"

#include "platform/tests/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

// Generous: only ever reached when something is broken.
constexpr auto kWait = 10s;

// The wait is bounded, so a task that never runs fails the test instead of hanging it.
bool ready(std::future<void>& future) {
    return future.wait_for(kWait) == std::future_status::ready;
}

/// Holds a queue's thread inside a task until released, so the test controls when it moves on.
class Gate {
public:
    // Returns only once the queue's thread is inside the task, so whatever is posted next is sure
    // to queue up behind it. The task holds its own share of the released state and does not refer
    // back to the Gate.
    explicit Gate(SerialQueue& queue) {
        std::promise<void> entered;
        auto inside = entered.get_future();
        queue.async([entered = std::move(entered), released = released_.get_future().share()]() mutable {
            entered.set_value();
            released.wait();
        });
        inside.wait();
    }
    // Declare a Gate after its queue: it is then destroyed first, and the queue's destructor,
    // which runs the tasks still queued, is not left waiting for a closed gate.
    ~Gate() { release(); }
    void release() {
        // Setting a promise twice throws, and the destructor calls this again after an explicit
        // release.
        if (!open_) released_.set_value();
        open_ = true;
    }

private:
    std::promise<void> released_;
    bool open_ = false;
};

TEST(SerialQueue, KeepsEachPostersOrderAcrossThreads) {
    constexpr int kPosters = 4;
    constexpr int kTasksEach = 2000;
    SerialQueue queue("rurezov.test.order");
    std::vector<std::pair<int, int>> seen; // touched only on the queue
    {
        std::vector<std::jthread> posters;
        for (int p = 0; p < kPosters; ++p)
            posters.emplace_back([&, p] {
                for (int i = 0; i < kTasksEach; ++i)
                    queue.async([&seen, p, i] { seen.emplace_back(p, i); });
            });
    }
    std::vector<std::pair<int, int>> result;
    // The posters were joined at the end of the block, so all 8000 tasks are queued ahead of this
    // one and the copy is complete.
    ASSERT_TRUE(queue.sync([&] { result = seen; }));

    ASSERT_EQ(result.size(), static_cast<size_t>(kPosters * kTasksEach));
    std::vector<int> next(kPosters, 0);
    // Posters may interleave freely, but each one's indices must come out as 0, 1, 2 and so on,
    // without gaps.
    for (const auto& [poster, index] : result)
        EXPECT_EQ(index, next[poster]++) << "poster " << poster;
}

TEST(SerialQueue, DueTimersJoinTheLineBehindTasksAlreadyQueued) {
    SerialQueue queue("rurezov.test.line");
    std::vector<int> order; // touched only on the queue until `last` has run
    {
        Gate gate(queue);
        queue.async([&] { order.push_back(1); });
        // Due at once and posted before 2, yet expected after it: when the gate opens, 1 and 2 are
        // already in line and the timer joins behind them.
        queue.asyncAfter(0ns, [&] { order.push_back(3); });
        queue.async([&] { order.push_back(2); });
        // Equal delays keep their posting order.
        for (int i = 4; i < 20; ++i)
            queue.asyncAfter(1ms, [&, i] { order.push_back(i); });
    }
    std::promise<void> last;
    auto done = last.get_future();
    // Posted last with the same delay, so it is due no earlier than timers 4 to 19 and runs after
    // them. Its future also makes their writes to the list visible here.
    queue.asyncAfter(1ms, [&] { last.set_value(); });
    ASSERT_TRUE(ready(done));
    std::vector<int> expected;
    for (int i = 1; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(SerialQueue, SyncRunsInlineOnItsOwnQueueAndReportsWhetherItRan) {
    SerialQueue queue("rurezov.test.sync");
    std::vector<int> order;
    ASSERT_TRUE(queue.sync([&] {
        order.push_back(1);
        EXPECT_TRUE(queue.isCurrent());
        // Waiting for its own thread would deadlock, so the nested call has to run in place, which
        // puts 2 between 1 and 3.
        EXPECT_TRUE(queue.sync([&] { order.push_back(2); }));
        order.push_back(3);
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(queue.isCurrent());

    queue.shutdown();
    bool ran = false;
    // After shutdown the task is dropped, and the false result is how the caller learns of it.
    EXPECT_FALSE(queue.sync([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, KnowsItsLabelAndNamesItsThread) {
    SerialQueue queue("rurezov.compositor.landscape", QueuePriority::Raised);
    EXPECT_EQ(queue.label(), "rurezov.compositor.landscape");
    EXPECT_EQ(queue.priority(), QueuePriority::Raised);
    std::string name;
    queue.sync([&] { name = currentThreadName(); });
    // The full label has 28 characters, too long for a Linux thread name of at most 15, so the
    // leading parts shrink to their initials.
    EXPECT_EQ(name, "r.c.landscape");
}

TEST(SerialQueue, CancelledTimerNeverRunsAndReleasesWhatItCaptured) {
    SerialQueue queue("rurezov.test.cancel");
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    std::atomic<bool> ran{false};
    CancelHandle handle;
    {
        Gate gate(queue);
        // Due at once, but the queue is held, so it cannot have started.
        handle = queue.asyncAfter(0ns, [&ran, captured = std::move(captured)] { ran = true; });
        EXPECT_TRUE(handle.cancel());
        // The closure is gone while the queue is still held, so cancelling frees it at once and
        // not when its turn would have come.
        EXPECT_TRUE(watch.expired());
        EXPECT_FALSE(handle.cancel()); // idempotent
        EXPECT_TRUE(handle.isCancelled());
    }
    queue.sync([] {});
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, CancelAfterRunIsHarmless) {
    SerialQueue queue("rurezov.test.cancel");
    std::promise<void> ran;
    auto done = ran.get_future();
    CancelHandle handle = queue.asyncAfter(1ms, [&] { ran.set_value(); });
    ASSERT_TRUE(ready(done));
    // The promise is set inside the task, so the queue may still be finishing it. This waits until
    // it is done.
    queue.sync([] {});
    EXPECT_FALSE(handle.cancel());
    EXPECT_FALSE(handle.isCancelled());
    // A default handle refers to no task, so there is nothing to cancel.
    EXPECT_FALSE(CancelHandle().cancel());
}

TEST(SerialQueue, ConcurrentCancelsStopTheTaskExactlyOnce) {
    SerialQueue queue("rurezov.test.cancel");
    for (int round = 0; round < 50; ++round) {
        CancelHandle handle = queue.asyncAfter(0ns, [] {});
        std::atomic<int> winners{0};
        std::latch start(4);
        {
            std::vector<std::jthread> cancellers;
            for (int i = 0; i < 4; ++i)
                cancellers.emplace_back([&] {
                    // The latch lets the four threads go together, to make their cancels collide
                    // with each other and with the queue.
                    start.arrive_and_wait();
                    if (handle.cancel()) ++winners;
                });
        }
        // Either a canceller won or the queue took the task first; never both, never twice.
        EXPECT_LE(winners.load(), 1);
        // The handle reads as cancelled exactly when one of the calls returned true, not when the
        // task ran first.
        EXPECT_EQ(winners.load() == 1, handle.isCancelled());
    }
}

TEST(SerialQueue, FarTimerWaitsWhileNearerOnesRun) {
    SerialQueue queue("rurezov.test.timers");
    std::atomic<bool> farRan{false};
    CancelHandle far = queue.asyncAfter(1h, [&] { farRan = true; });
    // Too long to add to the clock: must not wrap around into the past.
    CancelHandle never = queue.asyncAfter(std::chrono::nanoseconds::max(), [&] { farRan = true; });
    std::promise<void> near;
    auto done = near.get_future();
    queue.asyncAfter(1ms, [&] { near.set_value(); });
    ASSERT_TRUE(ready(done));
    EXPECT_FALSE(farRan);
    // A true result shows the timer was still pending.
    EXPECT_TRUE(far.cancel());
    EXPECT_TRUE(never.cancel());
}

TEST(SerialQueue, TimersPostedWhileTheQueueWaitsForAnEarlierOneLeaveItsWaitIntact) {
    // The thread waits for the earliest timer's due time while others post more timers, which grows
    // the timer list under it: the wait must not keep hold of a time inside that list.
    SerialQueue queue("rurezov.test.timers");
    std::vector<CancelHandle> handles{queue.asyncAfter(1h, [] {})};
    queue.sync([] {}); // the thread goes on to wait for the hour
    // Due later than the first timer, so the thread's wait stays aimed at the same hour while the
    // list grows.
    for (int i = 0; i < 64; ++i)
        handles.push_back(queue.asyncAfter(2h, [] {}));
    std::promise<void> near;
    auto done = near.get_future();
    queue.asyncAfter(1ms, [&] { near.set_value(); }); // wakes the wait
    EXPECT_TRUE(ready(done));
    for (auto& handle : handles)
        EXPECT_TRUE(handle.cancel());
}

TEST(SerialQueue, TaskThatThrowsIsLoggedAndTheQueueCarriesOn) {
    SerialQueue queue("rurezov.test.throws");
    testing::CapturedLog captured;
    queue.async([] { throw std::runtime_error("boom"); });
    // Not a std::exception, so there is no message to log and the log says "unknown type" instead.
    queue.async([] { throw 42; });
    bool after = false;
    // Runs behind both throwing tasks, so their log lines are written before the text is read.
    queue.sync([&] { after = true; });
    const std::string log = captured.text();
    EXPECT_TRUE(after);
    EXPECT_NE(log.find("Dispatch: A task on \"rurezov.test.throws\" threw: boom"), std::string::npos) << log;
    EXPECT_NE(log.find("boom"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown type"), std::string::npos) << log;
}

TEST(SerialQueue, DestructorRunsQueuedTasksAndDropsPendingTimers) {
    std::atomic<int> ran{0};
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    std::atomic<bool> timerRan{false};
    CancelHandle timer;
    {
        SerialQueue queue("rurezov.test.drain");
        Gate gate(queue);
        for (int i = 0; i < 100; ++i)
            queue.async([&] { ++ran; });
        timer = queue.asyncAfter(1h, [&timerRan, captured = std::move(captured)] { timerRan = true; });
        gate.release();
    }
    EXPECT_EQ(ran.load(), 100);
    EXPECT_FALSE(timerRan);
    EXPECT_TRUE(watch.expired());
    // The handle outlives its queue and must stay usable; the dropped timer leaves nothing to
    // cancel.
    EXPECT_FALSE(timer.cancel());
}

TEST(SerialQueue, PostingAfterShutdownIsIgnored) {
    SerialQueue queue("rurezov.test.closed");
    queue.shutdown();
    queue.shutdown();
    bool ran = false;
    queue.async([&] { ran = true; });
    CancelHandle handle = queue.asyncAfter(0ns, [&] { ran = true; });
    // A refused task comes back with a handle that already reads as cancelled.
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, ShutdownFromOtherThreadsAndFromItsOwnTask) {
    SerialQueue queue("rurezov.test.stop");
    std::atomic<int> ran{0};
    {
        Gate gate(queue);
        queue.async([&] {
            ++ran;
            queue.shutdown(); // must not try to join itself
        });
        queue.async([&] { ++ran; }); // queued before the shutdown: still runs
        std::vector<std::jthread> stoppers;
        for (int i = 0; i < 3; ++i)
            stoppers.emplace_back([&] { queue.shutdown(); });
        // The stoppers are joined before the Gate's destructor runs. If shutdown waits for the
        // queue to drain, they could not finish unless the gate opens here.
        gate.release();
    }
    queue.shutdown();
    EXPECT_EQ(ran.load(), 2);
}

TEST(SerialQueue, LastOwnerMayLetGoFromInsideTheQueue) {
    // Signals from its destructor, so the test sees the second task's closure being destroyed,
    // whether or not its body does anything.
    struct SetOnDestroy {
        std::promise<void>* promise;
        ~SetOnDestroy() { promise->set_value(); }
    };
    std::promise<void> finished;
    auto done = finished.get_future();
    auto marker = std::make_shared<SetOnDestroy>(&finished);
    {
        auto queue = std::make_unique<SerialQueue>("rurezov.test.self");
        SerialQueue& raw = *queue;
        // Holds the queue until both tasks are posted. Otherwise the first could destroy it before
        // the second call through the reference.
        Gate gate(raw);
        raw.async([q = std::move(queue)]() mutable { q.reset(); });
        // Queued before the queue's destructor runs, so it still runs after it.
        raw.async([marker = std::move(marker)] {});
    }
    EXPECT_TRUE(ready(done));
}

TEST(RepeatingTimer, TicksUntilCancelledFromInsideATick) {
    SerialQueue queue("rurezov.test.repeat");
    std::atomic<int> ticks{0};
    std::promise<void> third;
    auto done = third.get_future();
    RepeatingTimer timer;
    queue.sync([&] {
        // Created on the queue itself, so no tick can run before the assignment is finished; the
        // tick uses this same variable.
        timer = RepeatingTimer(queue, 1ms, [&] {
            if (++ticks == 3) {
                timer.cancel();
                third.set_value();
            }
        });
    });
    ASSERT_TRUE(ready(done));
    EXPECT_FALSE(timer.isActive());
    queue.sync([] {});
    EXPECT_EQ(ticks.load(), 3);
}

TEST(RepeatingTimer, DestroyingTheTimerStopsItAndAThrowingTickDoesNot) {
    SerialQueue queue("rurezov.test.repeat");
    std::atomic<int> ticks{0};
    std::promise<void> twice;
    auto done = twice.get_future();
    testing::CapturedLog captured;
    {
        RepeatingTimer timer(queue, 1ms, [&] {
            // Set on the second tick only, since a third would set the promise again. Reaching it
            // proves that the exception from the first tick did not stop the timer.
            if (++ticks == 2) twice.set_value();
            if (ticks <= 2) throw std::runtime_error("tick failed");
        });
        ASSERT_TRUE(ready(done));
    }
    EXPECT_NE(captured.text().find("tick failed"), std::string::npos);
    queue.sync([] {}); // a tick that had already started is over now
    const int afterStop = ticks.load();
    EXPECT_GE(afterStop, 2);
    queue.sync([] {});
    EXPECT_EQ(ticks.load(), afterStop);
}

} // namespace
} // namespace divezuz
