#pragma once
/// Times when a core ran nothing of ours at all: one thread per core of the bench, pinned there at the
/// highest real-time priority, wakes every 2 ms and notes each wake-up that came 15 ms or more late.
/// Nothing in this machine's scheduler can hold such a thread that long, so a late wake-up says that the
/// core itself was not running (a virtual machine's host had taken it away).

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace divezuz::bench {

class CpuStallProbe {
public:
    struct Stall {
        std::int64_t fromNs = 0; ///< CLOCK_MONOTONIC: when the wake-up was due
        std::int64_t toNs = 0;   ///< when it came
        int core = 0;
    };

    CpuStallProbe() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &allowed)) threads_.emplace_back([this, core] { watch(core); });
    }
    ~CpuStallProbe() { stop(); }
    CpuStallProbe(const CpuStallProbe&) = delete;
    CpuStallProbe& operator=(const CpuStallProbe&) = delete;

    void stop() {
        running_ = false;
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    /// False when a probe could not take its real-time priority: its figures would then mean nothing.
    bool ok() const { return !refused_; }
    std::vector<Stall> stalls() const {
        std::lock_guard lock(mutex_);
        return stalls_;
    }

    static std::int64_t nowNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

private:
    void watch(int core) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) != 0 ||
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
            refused_ = true;
            return;
        }
        constexpr std::int64_t kPeriodNs = 2'000'000, kStallNs = 15'000'000;
        std::int64_t due = nowNs();
        while (running_.load(std::memory_order_relaxed)) {
            due += kPeriodNs;
            const timespec until{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
            const std::int64_t woke = nowNs();
            if (woke - due >= kStallNs) {
                std::lock_guard lock(mutex_);
                stalls_.push_back({due, woke, core});
            }
            if (woke - due > kPeriodNs) due = woke;
        }
    }

    std::atomic<bool> running_{true};
    std::atomic<bool> refused_{false};
    mutable std::mutex mutex_;
    std::vector<Stall> stalls_;
    std::vector<std::thread> threads_;
};

} // namespace divezuz::bench
