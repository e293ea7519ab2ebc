/*
 * Checks a main queue whose clock moves when a test advances it, so delays of any length are
 * tested without sleeping. runUntilIdle runs what is due at the present virtual time and leaves
 * the clock alone, while advance walks through a span and runs tasks as they fall due. The
 * fixture's record makes tasks that append their name and the virtual time to a shared log.
 * takeLog empties that log, so each comparison covers what ran since the one before.
 */
#include "platform/dispatch/VirtualMainQueue.h"

#include "platform/tests/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using TimePoint = MainQueue::TimePoint;

/// Records which task ran and the virtual time it saw.
class VirtualMainQueueTest : public ::testing::Test {
protected:
    Task record(std::string name) {
        // The time is read when the task runs, not when it is made, so the log shows the moment
        // the queue chose.
        return [this, name = std::move(name)] { log.emplace_back(name, queue.now() - start); };
    }
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> takeLog() { return std::exchange(log, {}); }

    // Declared before the queue because members are initialised in this order and the queue is
    // built from it.
    const TimePoint start = TimePoint{} + 1h;
    VirtualMainQueue queue{Date{1000.0}, start};
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> log;
};

using Log = std::vector<std::pair<std::string, std::chrono::nanoseconds>>;

TEST_F(VirtualMainQueueTest, RunsInDueTimeThenPostingOrder) {
    queue.post(record("a"));
    queue.postAfter(10ms, record("b"));
    queue.postAfter(5ms, record("c"));
    queue.post(record("d"));
    queue.postAfter(5ms, record("e"));
    queue.postAfter(-3ms, record("f")); // a negative delay is no delay

    // Due now are a, d and f: the negative delay puts f at the present time, behind a and d, which
    // were posted earlier.
    EXPECT_EQ(queue.runUntilIdle(), 3u);
    EXPECT_EQ(takeLog(), (Log{{"a", 0ms}, {"d", 0ms}, {"f", 0ms}}));
    EXPECT_EQ(queue.now(), start);

    EXPECT_EQ(queue.advance(5ms), 2u);
    EXPECT_EQ(takeLog(), (Log{{"c", 5ms}, {"e", 5ms}}));
    EXPECT_EQ(queue.advance(5ms), 1u);
    EXPECT_EQ(takeLog(), (Log{{"b", 10ms}}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(VirtualMainQueueTest, PartialSpansStopShortOfLaterTasks) {
    queue.postAfter(10ms, record("x"));
    // start is already an hour past zero, so adding the largest 64-bit count would overflow. A
    // wrapped due time would make the next advance run one task instead of none.
    queue.postAfter(std::chrono::nanoseconds::max(), record("never")); // must not wrap into the past
    EXPECT_EQ(queue.advance(4ms), 0u);
    EXPECT_EQ(queue.now() - start, 4ms);
    EXPECT_EQ(queue.pendingCount(), 2u);
    EXPECT_EQ(queue.advance(6ms), 1u);
    EXPECT_EQ(takeLog(), (Log{{"x", 10ms}}));
    // A negative span runs nothing and does not turn the clock back: it stays at 10 ms.
    EXPECT_EQ(queue.advance(-1s), 0u);
    EXPECT_EQ(queue.now() - start, 10ms);
}

TEST_F(VirtualMainQueueTest, TasksPostingTasksRunWhenTheyFallDueInsideTheSpan) {
    // A delay counts from the virtual time of the task that posts it, not from the end of the
    // span. The first task runs at 1 ms, so its timer falls due at 3 ms, inside the span of 4 ms;
    // that timer's own follow-up falls due at 5 ms and has to wait.
    queue.postAfter(1ms, [this] {
        record("first")();
        queue.postAfter(2ms, [this] {
            record("timer-from-timer")();
            queue.postAfter(2ms, record("beyond-the-span"));
        });
        queue.post(record("posted-now"));
    });
    queue.postAfter(2ms, record("second"));

    EXPECT_EQ(queue.advance(4ms), 4u);
    EXPECT_EQ(takeLog(),
              (Log{{"first", 1ms}, {"posted-now", 1ms}, {"second", 2ms}, {"timer-from-timer", 3ms}}));
    EXPECT_EQ(queue.now() - start, 4ms);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.advance(1ms), 1u);
    EXPECT_EQ(takeLog(), (Log{{"beyond-the-span", 5ms}}));
}

TEST_F(VirtualMainQueueTest, CancelledTasksNeverRun) {
    CancelHandle early = queue.postAfter(1ms, record("early"));
    CancelHandle late = queue.postAfter(3ms, record("late"));
    // Cancels a later task from within the same advance, so the queue must not settle at the start
    // of a span what it will run.
    queue.postAfter(2ms, [&] { EXPECT_TRUE(late.cancel()); });
    CancelHandle now = queue.postAfter(0ns, [] {});
    CancelHandle unused;
    EXPECT_TRUE(early.cancel());
    // A cancelled task leaves the count at once: of the four posted, early is gone.
    EXPECT_EQ(queue.pendingCount(), 3u);

    // The two that run are the cancelling task and the empty one; neither records anything, so the
    // log stays empty.
    EXPECT_EQ(queue.advance(10ms), 2u);
    EXPECT_TRUE(takeLog().empty());
    EXPECT_FALSE(late.cancel());
    EXPECT_FALSE(now.cancel()); // already ran
    EXPECT_FALSE(unused.cancel());
}

TEST_F(VirtualMainQueueTest, WallClockMovesWithVirtualTime) {
    EXPECT_EQ(queue.wallNow(), Date{1000.0});
    queue.advance(1500ms);
    EXPECT_DOUBLE_EQ(queue.wallNow().timeIntervalSinceReferenceDate, 1001.5);
}

TEST_F(VirtualMainQueueTest, ThrowingTaskDoesNotStopTheRun) {
    testing::CapturedLog captured;
    queue.post([] { throw std::runtime_error("main boom"); });
    queue.post(record("after"));
    // The task that throws still counts as run.
    EXPECT_EQ(queue.runUntilIdle(), 2u);
    EXPECT_NE(captured.text().find("main boom"), std::string::npos);
    EXPECT_EQ(takeLog(), (Log{{"after", 0ms}}));
}

TEST_F(VirtualMainQueueTest, AcceptsPostsFromOtherThreads) {
    int ran = 0;
    {
        std::vector<std::jthread> posters;
        // The jthreads join at the end of this scope, so all 4 × 250 posts are in before the queue
        // runs. The counter can be a plain int because the tasks themselves run on the test's
        // thread.
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < 250; ++i)
                    queue.post([&] { ++ran; });
            });
    }
    EXPECT_EQ(queue.runUntilIdle(), 1000u);
    EXPECT_EQ(ran, 1000);
}

} // namespace
} // namespace divezuz
