#pragma once
/// For tests of how many threads a pool starts on the cores a process may use: the test run again,
/// alone, in a child process that confines itself to a few cores before anything sizes a pool, and
/// the threads of this process counted by name, with their priorities.

#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace divezuz::testing {

/// In the test's own process: runs the test named `test` again alone in a child whose environment has
/// `childVariable` set, checks that it passed there, and returns false. In that child: returns true.
inline bool inConfinedChild(const std::string& test, const char* childVariable) {
    if (std::getenv(childVariable)) return true;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ProcessResult result =
        run({self, "--gtest_filter=" + test}, std::chrono::seconds(120), {{childVariable, "1"}});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    return false;
}

/// Confines the calling thread, and every thread it starts from now on, to the first `count` of the
/// cores it may use: how many it kept (fewer where the process has fewer), or 0 when it could not.
inline int confineToFirstCores(int count) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    cpu_set_t confined;
    CPU_ZERO(&confined);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &confined), ++kept;
    return sched_setaffinity(0, sizeof confined, &confined) == 0 ? kept : 0;
}

/// The kernel ids of this process's threads whose name starts with `prefix` (every thread for an empty one).
inline std::vector<id_t> threadIdsNamed(std::string_view prefix) {
    std::vector<id_t> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(prefix)) ids.push_back(static_cast<id_t>(std::stoul(task.path().filename())));
    }
    return ids;
}

/// How many threads of this process have a name starting with `prefix` (every thread for an empty one).
inline int threadsNamed(std::string_view prefix) {
    return static_cast<int>(threadIdsNamed(prefix).size());
}

/// The nice values of this process's threads whose name starts with `prefix`.
inline std::vector<int> nicesOfThreadsNamed(std::string_view prefix) {
    std::vector<int> nices;
    for (id_t id : threadIdsNamed(prefix))
        nices.push_back(getpriority(PRIO_PROCESS, id));
    return nices;
}

} // namespace divezuz::testing
