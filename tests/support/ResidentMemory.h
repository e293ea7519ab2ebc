#pragma once
/// For tests of memory given back to the system: the process's anonymous resident memory as the
/// kernel counts it, which is what a long show sees grow.

#include <fstream>
#include <string>

namespace divezuz::testing {

/// RssAnon of /proc/self/status in KiB; -1 when it cannot be read.
inline long residentAnonymousKB() {
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == "RssAnon:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return -1;
}

} // namespace divezuz::testing
