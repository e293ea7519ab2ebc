#pragma once
/// What another thread of the test's process is doing, read from /proc: a test cancels a wait only once
/// the waiting thread has really gone to sleep in it, however slowly the machine got it there.

#include <chrono>
#include <set>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace divezuz::testing {

/// The calling thread's kernel id.
pid_t currentThreadID();

/// Polls until thread `tid` of this process sits blocked in one of `syscalls` (numbers from
/// <sys/syscall.h>); false when it has not within `limit`.
bool waitUntilBlockedIn(pid_t tid, const std::vector<long>& syscalls,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));

/// The threads of this process named `name`, as the kernel shows it (a thread names itself once it runs).
std::set<pid_t> threadIDsNamed(std::string_view name);

/// The calls poll() sleeps in, and those a condition variable or a contended mutex sleeps in.
std::vector<long> pollCalls();
std::vector<long> futexCalls();

} // namespace divezuz::testing
