#include "platform/dispatch/ThreadPolicy.h"
#include "platform/image/BandPool.h"

#include "tests/support/CpuSet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace divezuz {
namespace {

TEST(ThreadPolicy, ShortThreadNamesKeepTheMeaningfulTail) {
    struct Case {
        const char* label;
        const char* name;
    };
    const Case cases[] = {
        {"", ""},
        {"rurezov.scenes", "rurezov.scenes"},
        {"exactly15chars!", "exactly15chars!"},
        {"rurezov.audiomixer", "r.audiomixer"},
        {"rurezov.compositor.views", "r.c.views"},
        {"rurezov.compositor.landscape", "r.c.landscape"},
        {"rurezov.rating.volatile", "r.r.volatile"},
        {"rurezov.mediafile.audio", "r.m.audio"},
        {"a.b.c.d.e.f.g.h.i.j", "c.d.e.f.g.h.i.j"},
        {"rurezov.a-very-long-last-component", "-last-component"},
        {"nodotsbutmuchtoolong", "sbutmuchtoolong"},
    };
    for (const auto& c : cases) {
        const std::string name = shortThreadName(c.label);
        EXPECT_LE(name.size(), 15u) << c.label;
        EXPECT_EQ(name, c.name) << c.label;
    }
}

TEST(ThreadPolicy, NamesTheCallingThread) {
    std::string seen;
    std::thread([&] {
        setCurrentThreadName("rurezov.compositor.vertical");
        seen = currentThreadName();
    }).join();
    EXPECT_EQ(seen, "r.c.vertical");
}

// Whatever the machine allows, the requests never fail loudly, and what they report is true.
TEST(ThreadPolicy, PriorityRequestsReportWhatTookEffect) {
    std::thread([] {
        const bool raised = raiseNormalPriority();
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        if (raised) {
            EXPECT_LT(nice, 0);
        }

        const bool realtime = requestRealtime(10);
        EXPECT_EQ(realtime, (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_RR);
    }).join();
}

// The policy taken directly leaves the process's real-time CPU limit as it was: the kernel kills the whole
// process at that limit, whichever of its real-time threads (a sound server's, a web engine's) runs that
// long without blocking.
TEST(ThreadPolicy, ARealtimePolicyTakenDirectlyLeavesTheCpuLimitAlone) {
    rlimit allowed{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &allowed), 0);
    if (geteuid() != 0 && allowed.rlim_cur < 10)
        GTEST_SKIP() << "this process may not take a real-time policy";
    // As the process starts: an earlier request in this process may have limited it.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    (void)setrlimit(RLIMIT_RTTIME, &unlimited);
    rlimit before{}, after{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &before), 0);
    bool granted = false;
    std::thread([&] { granted = requestRealtime(10); }).join();
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &after), 0);
    ASSERT_TRUE(granted);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
}

// A raised thread that starts a codec's workers leaves them at the process's priority, below its own,
// and is raised again itself.
TEST(ThreadPolicy, ThreadsStartedAtNormalPriorityDoNotInheritARaisedOne) {
    auto niceOf = [](pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); };
    const int normal = niceOf(getpid());
    bool raised = false;
    int before = 0, during = 0, child = 0, after = 0;
    std::thread([&] {
        raised = raiseNormalPriority();
        const pid_t self = pid_t(::syscall(SYS_gettid));
        before = niceOf(self);
        startThreadsAtNormalPriority([&] {
            during = niceOf(self);
            std::thread([&] { child = niceOf(pid_t(::syscall(SYS_gettid))); }).join();
        });
        after = niceOf(self);
    }).join();
    if (!raised) GTEST_SKIP() << "this process may not raise a thread's priority";
    EXPECT_LT(before, normal);
    EXPECT_EQ(during, normal);
    EXPECT_EQ(child, normal);
    EXPECT_EQ(after, before);
}

TEST(CpuBudget, TheCpuSetAndTheTightestQuotaBound) {
    struct Case {
        int affinity;
        std::vector<std::string_view> cpuMax; // own cgroup first, then those above it
        int expected;
    };
    const Case cases[] = {
        {8, {}, 8},                                     // no cgroup v2
        {2, {"max 100000\n"}, 2},                       // taskset, no quota
        {8, {"200000 100000\n"}, 2},                    // a container of two cores
        {8, {"150000 100000\n"}, 2},                    // part of a core still keeps a thread busy
        {8, {"50000 100000\n"}, 1},                     // less than a core: one thread
        {2, {"800000 100000\n"}, 2},                    // the set is tighter than the quota
        {8, {"max 100000\n", "300000 100000\n"}, 3},    // a parent's quota bounds its children
        {8, {"600000 100000\n", "400000 200000\n"}, 2}, // the tightest of the chain, each its own period
        {8, {"", "garbage", "100000", "-1 100000", "100000 0", "1x 100000"}, 8}, // unreadable: no limit
        {0, {}, 1}, // an empty set read back still runs one
    };
    for (const Case& c : cases)
        EXPECT_EQ(usableCores(c.affinity, c.cpuMax), c.expected)
            << c.affinity << " cores, " << (c.cpuMax.empty() ? "no quota" : c.cpuMax.front());
}

// Runs in a child confined to two cores (one where the machine has one) before anything starts the
// pool: the pool must start a band thread per core left beside the caller, not per core of the machine.
TEST(ImageBandPool, StartsThreadsOnlyForTheCoresOfTheCpuSet) {
    if (!testing::inConfinedChild("ImageBandPool.StartsThreadsOnlyForTheCoresOfTheCpuSet",
                                  "DIVEZUZ_TEST_BAND_POOL_CHILD"))
        return;
    const int kept = testing::confineToFirstCores(2);
    ASSERT_GT(kept, 0);
    const int before = testing::threadsNamed("");
    const int cores = usableCores();
    EXPECT_LE(cores, kept);
    EXPECT_EQ(image_detail::BandPool::shared().threadCount(), cores);
    // The pool's threads exist once it is made.
    EXPECT_EQ(testing::threadsNamed("") - before, cores - 1);
}

// A band thread draws for a canvas thread that asked for more CPU time than the encoder's threads: it
// asks for as much, where the process may.
TEST(ImageBandPool, BandThreadsAskForTheCanvasThreadsPriority) {
    int raisedNice = 0;
    bool raised = false;
    std::thread([&] {
        raised = raiseNormalPriority();
        raisedNice = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    }).join();
    if (!raised) GTEST_SKIP() << "this process may not raise a thread's priority";
    image_detail::BandPool pool(2);
    const pid_t caller = pid_t(::syscall(SYS_gettid));
    std::vector<int> nices;
    std::mutex mutex;
    std::condition_variable taken;
    // The caller's bands wait until a pool thread has run one, so that the pool's threads surely take
    // part however busy the machine is (the bound only ends a hang).
    auto body = [&](int) {
        const pid_t self = pid_t(::syscall(SYS_gettid));
        std::unique_lock lock(mutex);
        if (self != caller) {
            nices.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(self)));
            taken.notify_all();
            return;
        }
        taken.wait_for(lock, std::chrono::seconds(60), [&] { return !nices.empty(); });
    };
    pool.parallelFor(16, body);
    ASSERT_FALSE(nices.empty()) << "no band ran on the pool's threads";
    for (int nice : nices)
        EXPECT_EQ(nice, raisedNice);
}

} // namespace
} // namespace divezuz
