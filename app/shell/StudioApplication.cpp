#include "app/shell/StudioApplication.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace divezuz::shell {

bool hasDesktopSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return true;
        }
    }
    return false;
}

int runStudio(int, char**) {
    if (!hasDesktopSession()) {
        std::fputs("divezuz: Divezuz needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set).\n",
                   stderr);
        return 1;
    }
    return 0;
}

} // namespace divezuz::shell
