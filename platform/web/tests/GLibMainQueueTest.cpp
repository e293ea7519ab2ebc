/*
 * Checks that GLibMainQueue runs tasks in posting order on the iterating thread, holds delayed
 * ones back, honours cancellation, and drops what is left when it is destroyed. The tests iterate
 * the main context themselves through runUntil and runFor, with time limits so that a lost task
 * fails the test instead of hanging it.
 */
#include "platform/web/GLibMainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

TEST(GLibMainQueue, RunsTasksInOrderOnTheIteratingThread) {
    GLibMainQueue queue;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i)
        queue.post([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    std::thread other([&] { queue.post([&] { order.push_back(3); }); });
    // Joined before the loop runs, so task 3 is certain to be posted after 0 to 2.
    other.join();
    EXPECT_TRUE(GLibMainQueue::runUntil([&] { return order.size() == 4; }, 2s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(GLibMainQueue, DelayedTasksWaitTheirTimeAndCanBeCancelled) {
    GLibMainQueue queue;
    const auto start = queue.now();
    MainQueue::TimePoint ranAt{};
    bool cancelledRan = false;
    queue.postAfter(50ms, [&] { ranAt = queue.now(); });
    auto cancelled = queue.postAfter(10ms, [&] { cancelledRan = true; });
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_TRUE(GLibMainQueue::runUntil([&] { return ranAt != MainQueue::TimePoint{}; }, 2s));
    EXPECT_GE(ranAt - start, 50ms);
    // The cancelled task was due at 10 ms and 50 ms have passed; this gives it one more chance to
    // show up.
    GLibMainQueue::runFor(30ms);
    EXPECT_FALSE(cancelledRan);
}

TEST(GLibMainQueue, WhatWaitsWhenTheQueueGoesIsDroppedAndReleased) {
    auto held = std::make_shared<int>(1);
    bool ran = false;
    {
        GLibMainQueue queue;
        queue.post([held, &ran] { ran = true; });
        queue.postAfter(1s, [held, &ran] { ran = true; });
    }
    EXPECT_EQ(held.use_count(), 1) << "the tasks' captures are gone with the queue";
    GLibMainQueue::runFor(50ms);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace divezuz
