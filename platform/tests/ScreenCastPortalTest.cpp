/*
 * Checks the parts of screen picking that need no running desktop: telling a Wayland session from
 * its environment, wording a failure, and the gate that callbacks pass through. The environment
 * comes in through a lookup function, so the process's own variables play no part. The gate tests
 * use real threads, ordered by promises and by watching one thread block.
 */
#include "platform/screencast/ScreenCastPortal.h"
#include "platform/screencast/CallbackGate.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;

TEST(ScreenCastPortal, WaylandSessionIsToldByItsEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        bool wayland;
    };
    const Case cases[] = {
        {{}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"WAYLAND_DISPLAY", ""}}, false},
        {{{"XDG_SESSION_TYPE", "wayland"}}, true},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
        // XWayland: the studio's own window is an X11 one, the desktop is still Wayland.
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true},
        {{{"XDG_SESSION_TYPE", "tty"}}, false},
    };
    for (const auto& c : cases) {
        // Like getenv, the lookup gives null for a variable that is not set, which differs from
        // one set to an empty string. The returned pointer stays valid because the row owns the
        // text.
        const bool got = isWaylandSession([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(got, c.wayland) << ::testing::PrintToString(c.env);
    }
}

TEST(ScreenCastPortal, FailureMessageSaysWhatHappenedAndWhatToInstall) {
    const ScreenCastError failed{ScreenCastError::Kind::failed, "No desktop portal is running"};
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(failed.message().rfind("No desktop portal is running. ", 0), 0u) << failed.message();
    EXPECT_NE(failed.message().find("xdg-desktop-portal-kde"), std::string::npos);
    const ScreenCastError cancelled{ScreenCastError::Kind::cancelled, {}};
    EXPECT_EQ(cancelled.message().find("xdg-desktop-portal"), std::string::npos);
}

// The gate that stops a pick's answer and a session's closing handler once their owner lets go.
TEST(ScreenCastPortal, ClosedGateWaitsForARunningCallAndRunsNoMore) {
    CallbackGate gate;
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<bool> callEnded{false}, callEndedBeforeClose{false};
    std::thread caller([&] {
        gate.pass([&] {
            entered.set_value();
            released.wait();
            callEnded = true;
        });
    });
    entered.get_future().wait();
    std::atomic<pid_t> closerID{0};
    // The closer notes whether the call had ended at the moment close() returned. A close() that
    // did not wait would leave false there.
    std::thread closer([&] {
        closerID = currentThreadID();
        gate.close();
        callEndedBeforeClose = callEnded.load();
    });
    while (!closerID)
        std::this_thread::yield();
    // The call is released only once the closer is seen blocked, or it might end before close()
    // began and prove nothing. A failed expectation still goes on to both joins, since destroying
    // a joinable thread ends the program.
    EXPECT_TRUE(waitUntilBlockedIn(closerID, futexCalls()));
    release.set_value();
    closer.join();
    caller.join();
    EXPECT_TRUE(callEndedBeforeClose);
    EXPECT_FALSE(gate.pass([] { ADD_FAILURE() << "ran after close"; }));
}

TEST(ScreenCastPortal, CallMayCloseItsOwnGate) {
    CallbackGate gate;
    // Here close() runs inside the very call it would otherwise wait for, so waiting would never
    // end.
    EXPECT_TRUE(gate.pass([&] { gate.close(); }));
    EXPECT_TRUE(gate.isClosed());
}
