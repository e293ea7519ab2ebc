#include "app/model/ProcessMetrics.h"

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace divezuz {
namespace {

double cpuSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

ProcessMetrics::ProcessMetrics() : lastWall_(std::chrono::steady_clock::now()) {}

double ProcessMetrics::sampleProcessCPU() {
    auto now = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();
    double wall = std::chrono::duration<double>(now - lastWall_).count();
    double percent = havePrevious_ && wall > 0.1 ? (cpu - lastCPUSeconds_) / wall * 100.0 : 0.0;
    lastCPUSeconds_ = cpu;
    lastWall_ = now;
    havePrevious_ = true;
    return percent;
}

double ProcessMetrics::residentMB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

} // namespace divezuz
