#include "platform/dispatch/ThreadPolicy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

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

} // namespace
} // namespace divezuz
