/*
 * Tests the host clock, whose ticks are nanoseconds: conversion between ticks, seconds and
 * MediaTime, readings that never run backwards, and waiting for a deadline given in ticks. The
 * waiting test bombards its own thread with signals from a second thread to show that an
 * interrupted sleep is resumed.
 */
#include "platform/hostclock/HostClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <pthread.h>
#include <thread>

using namespace divezuz;

TEST(HostClock, ConvertsBetweenSecondsAndTicks) {
    struct Case {
        double seconds;
        std::uint64_t ticks;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1'000'000'000},
        {0.5, 500'000'000},
        {1e-9, 1},
        {1.4e-9, 1},
        {1.6e-9, 2},
        {86400.000000001, 86'400'000'000'001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostClock::ticks(c.seconds), c.ticks) << c.seconds;

    // Values with no matching tick are clamped, negative and NaN to 0 and huge ones to the
    // maximum, since converting them directly to an integer is undefined in C++.
    EXPECT_EQ(HostClock::ticks(-1), 0u);
    EXPECT_EQ(HostClock::ticks(std::nan("")), 0u);
    EXPECT_EQ(HostClock::ticks(1e30), std::numeric_limits<std::uint64_t>::max());

    EXPECT_EQ(HostClock::seconds(1'500'000'000), 1.5);
    // A day of uptime still resolves single nanoseconds.
    const std::uint64_t dayAndOne = 86'400ull * HostClock::ticksPerSecond + 1;
    // Near 86,400 neighbouring doubles are about 1.5e-11 apart, fine enough to keep a single
    // nanosecond.
    EXPECT_NEAR(HostClock::seconds(dayAndOne) - 86'400.0, 1e-9, 1e-10);
    EXPECT_EQ(HostClock::ticks(HostClock::seconds(dayAndOne)), dayAndOne);
}

TEST(HostClock, IsMonotonic) {
    std::uint64_t previous = HostClock::now();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t current = HostClock::now();
        EXPECT_GE(current, previous);
        previous = current;
    }
}

TEST(HostClock, WaitUntilPastDeadlineReturns) {
    HostClock::waitUntil(0);
    HostClock::waitUntil(HostClock::now() - 1);
}

namespace {
// A handler has to exist: SIGUSR1 would end the process by default, and an ignored signal would
// not interrupt the wait.
void ignoreSignal(int) {}
} // namespace

TEST(HostClock, WaitUntilReachesDeadlineDespiteSignals) {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    // Taken here because inside the lambda pthread_self() would name the interrupting thread.
    const pthread_t waiter = pthread_self();
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::thread interrupter([&] {
        while (!done.load()) {
            pthread_kill(waiter, SIGUSR1);
            sent.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::uint64_t deadline = HostClock::now() + HostClock::ticks(0.05);
    HostClock::waitUntil(deadline);
    const std::uint64_t woke = HostClock::now();
    done = true;
    // The sender must have stopped before the old handler returns, or a late SIGUSR1 could end the
    // process.
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GE(woke, deadline);
    EXPECT_GT(sent.load(), 0);
}

namespace divezuz {
namespace {

TEST(HostClock, GivesMediaTimesOnANanosecondTimescale) {
    // 0.25 s · 1,000,000,000 = 250,000,000 units.
    MediaTime quarter = mediaTimeFromSeconds(0.25);
    EXPECT_EQ(quarter.timescale, 1'000'000'000);
    EXPECT_EQ(quarter.value, 250'000'000);
    EXPECT_EQ(HostClock::mediaTime(HostClock::ticks(2)).seconds(), 2.0);
    EXPECT_GE(HostClock::nowMediaTime().value, 0);
}

} // namespace
} // namespace divezuz
