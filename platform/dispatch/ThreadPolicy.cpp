#include "platform/dispatch/ThreadPolicy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

namespace divezuz {

namespace {

constexpr std::size_t kThreadNameLimit = 15; // the kernel's 16 bytes less the terminator
constexpr int kRaisedNiceLevel = -10;

constexpr const char* kRtkitService = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kRtkitInterface = "org.freedesktop.RealtimeKit1";
// rtkit is bus-activated; give it time to start, but never hang a thread's start-up on it.
constexpr std::uint64_t kRtkitCallTimeoutUsec = 2'000'000;
// rtkit's defaults, used when it does not say otherwise.
constexpr std::int64_t kDefaultRtTimeUsecMax = 200'000;

// ThreadSanitizer slows every memory access several times over: one audio block can then run past
// the real-time CPU budget above without sleeping, and the kernel kills the whole process for it.
// Such builds judge ordering, not timing, so their threads stay at normal priority.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRealtimeAllowed = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRealtimeAllowed = false;
#else
constexpr bool kRealtimeAllowed = true;
#endif
#else
constexpr bool kRealtimeAllowed = true;
#endif
constexpr int kDefaultMaxRealtimePriority = 20;
constexpr int kDefaultMinNiceLevel = -15;

std::uint64_t currentKernelThreadId() {
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

std::string joinComponents(const std::vector<std::string>& parts, std::size_t first) {
    std::string joined;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (i > first) joined += '.';
        joined += parts[i];
    }
    return joined;
}

/// A private system-bus connection to rtkit, closed on scope exit.
class RtkitConnection {
public:
    RtkitConnection() {
        if (sd_bus_open_system(&bus_) < 0) {
            bus_ = nullptr;
            return;
        }
        sd_bus_set_method_call_timeout(bus_, kRtkitCallTimeoutUsec);
    }
    ~RtkitConnection() {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    RtkitConnection(const RtkitConnection&) = delete;
    RtkitConnection& operator=(const RtkitConnection&) = delete;

    bool isOpen() const { return bus_ != nullptr; }

    /// A trivial rtkit property (`type` is its D-Bus type letter), or `fallback` when unreadable.
    template <typename T> T property(const char* name, char type, T fallback) {
        T value = fallback;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_get_property_trivial(bus_, kRtkitService, kRtkitPath, kRtkitInterface, name, &error, type,
                                        &value) < 0)
            value = fallback;
        sd_bus_error_free(&error);
        return value;
    }

    template <typename... Args> bool call(const char* method, const char* signature, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int result = sd_bus_call_method(bus_, kRtkitService, kRtkitPath, kRtkitInterface, method,
                                              &error, &reply, signature, args...);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return result >= 0;
    }

private:
    sd_bus* bus_ = nullptr;
};

/// rtkit refuses threads of a process that could hog the CPU forever under a real-time policy.
bool limitRealtimeCpuTime(std::int64_t maxUsec) {
    if (maxUsec <= 0) return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    const auto wanted = static_cast<rlim_t>(maxUsec);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= wanted) return true;
    limit.rlim_cur = wanted;
    limit.rlim_max = wanted;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

} // namespace

std::string shortThreadName(std::string_view label) {
    if (label.size() <= kThreadNameLimit) return std::string(label);

    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = label.find('.', start);
        parts.emplace_back(label.substr(start, dot == std::string_view::npos ? label.npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }

    // Leading components carry the least information, so they give up their letters first.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].size() > 1) parts[i].resize(1);
        const std::string joined = joinComponents(parts, 0);
        if (joined.size() <= kThreadNameLimit) return joined;
    }
    // Still too long: drop initials from the left, then keep the tail of what is left.
    for (std::size_t first = 1; first < parts.size(); ++first) {
        const std::string joined = joinComponents(parts, first);
        if (joined.size() <= kThreadNameLimit) return joined;
    }
    const std::string& last = parts.back();
    return last.substr(last.size() - std::min(last.size(), kThreadNameLimit));
}

void setCurrentThreadName(std::string_view label) {
    const std::string name = shortThreadName(label);
    if (name.empty()) return;
    pthread_setname_np(pthread_self(), name.c_str());
}

std::string currentThreadName() {
    std::array<char, kThreadNameLimit + 1> buffer{};
    if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return {};
    return std::string(buffer.data());
}

bool requestRealtime(int priority) {
    if (!kRealtimeAllowed) return false;
    // Taken directly, the policy comes with no limit on real-time CPU time: the limit would be the whole
    // process's and its children's, and the kernel kills the process outright when any real-time thread
    // (the sound server's, a web engine's) runs that long without blocking, which a loaded machine
    // starting its pages can make one do.
    sched_param param{};
    param.sched_priority =
        std::clamp(priority, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return true;
    RtkitConnection rtkit;
    if (!rtkit.isOpen()) return false;
    if (!limitRealtimeCpuTime(rtkit.property<std::int64_t>("RTTimeUSecMax", 'x', kDefaultRtTimeUsecMax)))
        return false;
    const int maxPriority =
        rtkit.property<std::int32_t>("MaxRealtimePriority", 'i', kDefaultMaxRealtimePriority);
    const auto granted = static_cast<std::uint32_t>(std::clamp(priority, 1, std::max(1, maxPriority)));
    if (!rtkit.call("MakeThreadRealtime", "tu", currentKernelThreadId(), granted)) return false;
    // Trust the scheduler, not the reply: the policy is what we asked for only if it took effect.
    return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_RR;
}

bool raiseNormalPriority() {
    const auto tid = static_cast<id_t>(currentKernelThreadId());
    // On Linux a thread id names one thread for setpriority.
    if (setpriority(PRIO_PROCESS, tid, kRaisedNiceLevel) == 0) return true;

    RtkitConnection rtkit;
    if (!rtkit.isOpen()) return false;
    const int nice =
        std::max(kRaisedNiceLevel, rtkit.property<std::int32_t>("MinNiceLevel", 'i', kDefaultMinNiceLevel));
    if (!rtkit.call("MakeThreadHighPriority", "ti", static_cast<std::uint64_t>(tid),
                    static_cast<std::int32_t>(nice)))
        return false;
    errno = 0;
    return getpriority(PRIO_PROCESS, tid) == nice && errno == 0;
}

void startThreadsAtNormalPriority(const std::function<void()>& start) {
    const auto tid = static_cast<id_t>(currentKernelThreadId());
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, tid);
    const bool ownKnown = errno == 0;
    // The process id names the main thread, which keeps the nice value the process was started with.
    errno = 0;
    const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const bool raised = ownKnown && errno == 0 && own < normal && setpriority(PRIO_PROCESS, tid, normal) == 0;
    start();
    if (raised) raiseNormalPriority();
}

void applyQueuePriority(QueuePriority priority) {
    switch (priority) {
    case QueuePriority::Default:
        return;
    case QueuePriority::Raised:
        raiseNormalPriority();
        return;
    case QueuePriority::Realtime:
        if (!requestRealtime(kQueueRealtimePriority)) raiseNormalPriority();
        return;
    }
}

namespace {

// The CPU budget.

std::optional<long long> number(std::string_view text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// Whole cores a `cpu.max` text allows; none for "max" or anything unreadable.
std::optional<int> quotaCores(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto quota = number(text.substr(0, space));
    auto period = number(text.substr(space + 1));
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    double cores = std::ceil(double(*quota) / double(*period));
    return int(std::min(cores, double(std::numeric_limits<int>::max())));
}

int affinityCount() {
    // The set may be larger than the fixed cpu_set_t; grow until the kernel takes it.
    for (int cpus = 1024; cpus <= 1 << 16; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return count;
        if (errno != EINVAL) break;
    }
    return int(std::thread::hardware_concurrency());
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The `cpu.max` texts from the process's cgroup (v2) up to the root of the mounted hierarchy.
std::vector<std::string> cpuMaxTexts() {
    std::vector<std::string> texts;
    auto membership = readFile("/proc/self/cgroup");
    if (!membership) return texts;
    std::istringstream lines(*membership);
    std::string line, path;
    for (bool found = false; !found && std::getline(lines, line);)
        if (line.starts_with("0::")) path = line.substr(3), found = true;
    if (path.empty() || path.front() != '/') return texts;
    for (;;) {
        std::string directory = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        if (auto text = readFile(directory + "/cpu.max")) texts.push_back(std::move(*text));
        if (path == "/") break;
        auto cut = path.find_last_of('/');
        path = cut == 0 ? "/" : path.substr(0, cut);
    }
    return texts;
}

} // namespace

int usableCores(int affinity, std::span<const std::string_view> texts) {
    int cores = std::max(affinity, 1);
    for (std::string_view text : texts)
        if (auto limit = quotaCores(text)) cores = std::min(cores, std::max(*limit, 1));
    return cores;
}

int usableCores() {
    static const int cores = [] {
        std::vector<std::string> texts = cpuMaxTexts();
        std::vector<std::string_view> views(texts.begin(), texts.end());
        return usableCores(affinityCount(), views);
    }();
    return cores;
}

} // namespace divezuz
