#pragma once
/// This process's CPU load, the graphics processor's utilisation and resident memory, sampled by the
/// statistics tick on the main queue.

#include "platform/dispatch/MainQueue.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace divezuz {

class ProcessMetrics {
public:
    struct Sources {
        /// This process's user plus system CPU time in seconds; `getrusage` when empty.
        std::function<double()> cpuSeconds;
        /// Where the kernel lists the graphics cards.
        std::filesystem::path drmRoot = "/sys/class/drm";
    };

    /// Elapsed time is read from `clock`, which must outlive the metrics.
    explicit ProcessMetrics(const MainQueue& clock) : ProcessMetrics(clock, Sources{}) {}
    ProcessMetrics(const MainQueue& clock, Sources sources);

    /// CPU percent of one core (user + system over elapsed time) since the previous sample when more
    /// than 0.1 s passed, else 0; every call starts a new measuring window.
    double sampleProcessCPU();
    /// The busiest card's utilisation; none where no driver reports one.
    std::optional<double> sampleGPUUtilization() const;

    /// `getrusage` of this process: user plus system time in seconds.
    static double processCPUSeconds();
    /// The highest "gpu_busy_percent" of the cards under `drmRoot`, never below 0; none without any.
    static std::optional<double> gpuBusyPercent(const std::filesystem::path& drmRoot);
    /// Resident memory in MiB from /proc/self/statm; 0 when it cannot be read.
    static double residentMB();

private:
    const MainQueue& clock_;
    Sources sources_;
    double lastCPUSeconds_ = 0;
    MainQueue::TimePoint lastWall_;
    bool havePrevious_ = false;
};

} // namespace divezuz
