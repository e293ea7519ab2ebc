#include "platform/dispatch/ThreadPolicy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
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
    if (limitRealtimeCpuTime(kDefaultRtTimeUsecMax)) {
        sched_param param{};
        param.sched_priority =
            std::clamp(priority, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
        if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return true;
    }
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

} // namespace divezuz
