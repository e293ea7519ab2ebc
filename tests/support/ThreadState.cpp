/*
 * Looks at the process's threads through Linux's /proc/self/task. A thread id from currentThreadID
 * or threadIDsNamed goes, with a call list from pollCalls or futexCalls, to waitUntilBlockedIn,
 * which rereads the thread's state until it sleeps in one of those calls.
 */
#include "tests/support/ThreadState.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace divezuz::testing {

pid_t currentThreadID() {
    return ::gettid();
}

// The kernel keeps 15 characters of a thread name, so a longer `name` matches nothing. A thread
// whose name cannot be read is skipped.
std::set<pid_t> threadIDsNamed(std::string_view name) {
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            found.insert(std::stoi(task.path().filename().string()));
    }
    return found;
}

std::vector<long> pollCalls() {
#ifdef SYS_poll
    return {SYS_poll, SYS_ppoll};
#else
    return {SYS_ppoll};
#endif
}

std::vector<long> futexCalls() {
#ifdef SYS_futex_time64
    return {SYS_futex, SYS_futex_time64};
#else
    return {SYS_futex};
#endif
}

bool waitUntilBlockedIn(pid_t tid, const std::vector<long>& syscalls, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    for (;;) {
        // "running" while on a CPU; otherwise the number of the call it sleeps in, then its arguments.
        std::ifstream file(path);
        long number = -1;
        // The word "running" does not parse as a number, so that round counts as not blocked.
        if (file >> number && std::ranges::find(syscalls, number) != syscalls.end()) {
            // The call's number shows as soon as it is entered: it sleeps only once the thread does.
            std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The thread name may itself contain ')', so the last one is sought: in "12 (a) b) S"
            // the state follows it.
            const auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace divezuz::testing
