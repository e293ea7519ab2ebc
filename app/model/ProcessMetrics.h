#pragma once
/// This process's CPU load and resident memory, sampled by the statistics tick.

#include <chrono>
#include <optional>

namespace divezuz {

class ProcessMetrics {
public:
    ProcessMetrics();
    /// CPU percent (user + system over wall time) since the previous sample when more than 0.1 s
    /// passed, else 0; takes a new sample.
    double sampleProcessCPU();
    /// GPU utilisation; none where the driver tells nothing.
    std::optional<double> sampleGPUUtilization() const { return std::nullopt; }
    /// Resident memory in MiB from /proc/self/statm; 0 when it cannot be read.
    static double residentMB();

private:
    double lastCPUSeconds_ = 0;
    std::chrono::steady_clock::time_point lastWall_;
    bool havePrevious_ = false;
};

} // namespace divezuz
