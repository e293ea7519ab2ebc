#include "platform/screencast/ScreenCastPortal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace divezuz;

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
        const bool got = isWaylandSession([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(got, c.wayland) << ::testing::PrintToString(c.env);
    }
}

TEST(ScreenCastPortal, FailureMessageSaysWhatHappenedAndWhatToInstall) {
    const ScreenCastError failed{ScreenCastError::Kind::failed, "No desktop portal is running"};
    EXPECT_EQ(failed.message().rfind("No desktop portal is running. ", 0), 0u) << failed.message();
    EXPECT_NE(failed.message().find("xdg-desktop-portal-kde"), std::string::npos);
    const ScreenCastError cancelled{ScreenCastError::Kind::cancelled, {}};
    EXPECT_EQ(cancelled.message().find("xdg-desktop-portal"), std::string::npos);
}
