/*
 * Checks that the main queue backed by a thread runs immediate and delayed posts in order on that
 * thread, and that its clocks follow the real ones.
 */
#include "platform/dispatch/ThreadMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

TEST(ThreadMainQueue, RunsPostsOnItsThreadInOrderOnRealClocks) {
    ThreadMainQueue main;
    // Posts and clock reads go through the interface, as callers would use them.
    MainQueue& asMain = main;
    const Date before = Date::now();
    const auto monotonicBefore = std::chrono::steady_clock::now();

    std::vector<int> order;
    std::promise<void> done;
    auto finished = done.get_future();
    asMain.post([&] {
        EXPECT_TRUE(main.queue().isCurrent());
        order.push_back(1);
    });
    asMain.postAfter(1ms, [&] {
        order.push_back(2);
        done.set_value();
    });
    // The delayed task sets this after its own entry, so both writes are visible here.
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    EXPECT_GE(asMain.now(), monotonicBefore);
    EXPECT_GE(asMain.wallNow(), before);
    EXPECT_EQ(main.queue().label(), "rurezov.main");
}

} // namespace
} // namespace divezuz
