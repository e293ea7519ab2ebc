#pragma once
/// Thread names and scheduling requests for the calling thread (every refusal is silent), and how many
/// threads the process can keep busy.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace divezuz {

/// How hard a queue's thread asks the system for CPU time.
enum class QueuePriority {
    Default,  ///< the process's normal policy
    Raised,   ///< normal policy with a lower nice value (compositor threads)
    Realtime, ///< real-time through rtkit when granted, else as Raised (the mixer thread)
};

/// The kernel keeps 15 characters of a thread name. Long dotted labels keep their last component
/// whole and shorten the ones before it to initials, from the left, only as far as needed:
/// "rurezov.compositor.landscape" becomes "r.c.landscape", "rurezov.audiomixer" "r.audiomixer".
std::string shortThreadName(std::string_view label);

/// Names the calling thread for debuggers, `top -H` and crash reports (shortened as above).
void setCurrentThreadName(std::string_view label);

/// The calling thread's name as the kernel holds it.
std::string currentThreadName();

/// Puts the calling thread under SCHED_RR at `priority`: directly when the process may (a real-time
/// priority limit, as desktops give audio users, or the privilege), otherwise through rtkit
/// (org.freedesktop.RealtimeKit1 on the system bus, clamped to its maximum), which grants it only to a
/// process whose RLIMIT_RTTIME it finds set: that is set first then, and only then. True when granted;
/// on any refusal or missing bus the thread stays as it was.
bool requestRealtime(int priority);

/// Lowers the calling thread's nice value under the normal policy: directly when the process may,
/// otherwise through rtkit. True when granted; a refusal leaves the thread as it was.
bool raiseNormalPriority();

/// Runs `start` with the calling thread at the process's own nice value, so that the threads it starts
/// (a codec's workers) inherit that rather than a raised priority; afterwards the calling thread asks
/// again for the raised priority when it had it.
void startThreadsAtNormalPriority(const std::function<void()>& start);

/// The real-time priority a `QueuePriority::Realtime` queue asks for.
inline constexpr int kQueueRealtimePriority = 10;

/// Applies `priority` to the calling thread (what a queue does first thing on its thread).
void applyQueuePriority(QueuePriority priority);

/// How many threads the process can keep busy at once: the cores of its CPU set (`taskset`, a
/// container's cpuset), fewer when a cgroup CPU quota allows less time than that. Worked out once,
/// on first use; at least 1.
int usableCores();

/// The rule behind it: `affinityCount` cores in the CPU set, and the `cpu.max` texts of the process's
/// cgroup and every cgroup above it ("max 100000" or "<quota> <period>" in microseconds). The
/// tightest quota counts, rounded up to whole cores (1.5 cores keeps two threads busy half the
/// time); text that cannot be read sets no limit.
int usableCores(int affinityCount, std::span<const std::string_view> cpuMaxTexts);

} // namespace divezuz
