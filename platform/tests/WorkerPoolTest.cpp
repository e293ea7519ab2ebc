#include "platform/dispatch/WorkerPool.h"

#include "platform/tests/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;

TEST(WorkerPool, SharedPoolHasAThreadPerHardwareThreadAndRunsWork) {
    WorkerPool& pool = WorkerPool::shared();
    EXPECT_EQ(&pool, &WorkerPool::shared());
    EXPECT_EQ(pool.threadCount(), std::max(1u, std::thread::hardware_concurrency()));
    std::promise<void> ran;
    auto done = ran.get_future();
    pool.async([&] { ran.set_value(); });
    EXPECT_EQ(done.wait_for(kWait), std::future_status::ready);
}

TEST(WorkerPool, RunsTasksSideBySide) {
    WorkerPool pool("rurezov.test.pool", 3);
    EXPECT_EQ(pool.threadCount(), 3u);
    // Each task waits for all three, so this only finishes if three run at once.
    std::latch together(3);
    std::promise<void> allMet;
    auto done = allMet.get_future();
    std::atomic<int> met{0};
    for (int i = 0; i < 3; ++i)
        pool.async([&] {
            together.arrive_and_wait();
            if (++met == 3) allMet.set_value();
        });
    EXPECT_EQ(done.wait_for(kWait), std::future_status::ready);
}

TEST(WorkerPool, ShutdownRunsQueuedWorkThenDropsNewWork) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool("rurezov.test.pool", 2);
        for (int i = 0; i < 1000; ++i)
            pool.async([&] { ++ran; });
        pool.shutdown();
        EXPECT_EQ(ran.load(), 1000);
        pool.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 1000);
}

TEST(WorkerPool, ThrowingTaskLeavesTheWorkerRunning) {
    WorkerPool pool("rurezov.test.pool", 1);
    testing::CapturedLog captured;
    pool.async([] { throw std::runtime_error("worker boom"); });
    std::promise<void> after;
    auto done = after.get_future();
    pool.async([&] { after.set_value(); });
    EXPECT_EQ(done.wait_for(kWait), std::future_status::ready);
    EXPECT_NE(captured.text().find("worker boom"), std::string::npos);
}

TEST(WorkerPool, ShutdownFromOwnTaskDoesNotDeadlock) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool("rurezov.test.pool", 2);
        std::promise<void> stopped;
        auto done = stopped.get_future();
        pool.async([&] {
            pool.shutdown();
            stopped.set_value();
        });
        EXPECT_EQ(done.wait_for(kWait), std::future_status::ready);
        pool.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 0);
}

TEST(WorkerPool, ShutdownWithALimitLeavesAStuckWorkerBehindAndReturns) {
    // The task only ends once the test lets it, long after the pool is gone: the exit of a process
    // must not wait for it, and the worker must not touch the freed pool when it ends.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    std::promise<void> started;
    auto running = started.get_future();
    {
        WorkerPool pool("rurezov.test.pool", 2);
        pool.async([release, finished, &started] {
            started.set_value();
            release->get_future().wait();
            finished->set_value();
        });
        ASSERT_EQ(running.wait_for(kWait), std::future_status::ready);
        EXPECT_FALSE(pool.shutdown(1ms));
        pool.async([] { ADD_FAILURE() << "no work after a shutdown"; });
    }
    release->set_value();
    EXPECT_EQ(done.wait_for(kWait), std::future_status::ready);
    // The idle worker was told to stop as well; a limit it meets joins everything.
    WorkerPool idle("rurezov.test.pool", 2);
    EXPECT_TRUE(idle.shutdown(kWait));
}

// A library's state made by a task, as a graphics driver's is: made after the pool, the exit
// destroys it before the pool's own exit clean-up runs.
std::atomic<bool> g_libraryGone{false};
struct LibraryState {
    ~LibraryState() { g_libraryGone = true; }
};
// A worker's thread-local clean-up that still needs that library.
struct WorkerCleanUp {
    ~WorkerCleanUp() {
        if (g_libraryGone) std::_Exit(3);
    }
};

TEST(WorkerPoolDeathTest, EndingTheSharedPoolRunsItsWorkersCleanUpBeforeTheExit) {
    // A fresh process: the shared pool must be made, used and ended in the child alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::promise<void> used;
            auto done = used.get_future();
            WorkerPool::shared().async([&] {
                static LibraryState library;
                thread_local WorkerCleanUp cleanUp;
                (void)library;
                (void)cleanUp;
                used.set_value();
            });
            done.wait();
            WorkerPool::endShared();
            WorkerPool::endShared();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace divezuz
