/*
 * Samples processor load, graphics load and resident memory from the system's own counters.
 * Processor load is a difference between two calls, so the object remembers the last CPU time and
 * clock reading; the other figures are read afresh each time and keep no state.
 */
#include "app/model/ProcessMetrics.h"

#include <algorithm>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace divezuz {

ProcessMetrics::ProcessMetrics(const MainQueue& clock, Sources sources)
    : clock_(clock), sources_(std::move(sources)), lastWall_(clock.now()) {
    // Calling an empty std::function would throw, so the default is filled in once here.
    if (!sources_.cpuSeconds) sources_.cpuSeconds = &ProcessMetrics::processCPUSeconds;
}

double ProcessMetrics::processCPUSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ProcessMetrics::sampleProcessCPU() {
    const auto now = clock_.now();
    const double cpu = sources_.cpuSeconds();
    const double elapsed = std::chrono::duration<double>(now - lastWall_).count();
    // CPU time going from 2.0 to 3.0 s within 0.5 s gives 200: several busy threads can exceed
    // 100. The first call has no earlier sample and gives 0.
    const double percent = havePrevious_ && elapsed > 0.1 ? (cpu - lastCPUSeconds_) / elapsed * 100.0 : 0.0;
    lastCPUSeconds_ = cpu;
    lastWall_ = now;
    havePrevious_ = true;
    return percent;
}

std::optional<double> ProcessMetrics::sampleGPUUtilization() const {
    return gpuBusyPercent(sources_.drmRoot);
}

std::optional<double> ProcessMetrics::gpuBusyPercent(const std::filesystem::path& drmRoot) {
    std::optional<double> busiest;
    std::error_code ec;
    // A missing or unreadable root sets `ec`, which ends the loop and leaves the result empty.
    for (auto it = std::filesystem::directory_iterator(drmRoot, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // card0, card1…; their connectors (card0-DP-1) and render nodes carry no figure of their own.
        const auto name = it->path().filename().string();
        if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
        std::ifstream in(it->path() / "device" / "gpu_busy_percent");
        double value = 0;
        // A card whose driver offers no such file, or no number in it, is passed over and does not
        // count as 0.
        if (!(in >> value)) continue;
        busiest = busiest ? std::max(*busiest, value) : std::max(0.0, value);
    }
    return busiest;
}

double ProcessMetrics::residentMB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    // The second field counts pages: 25,600 pages of 4,096 bytes are 100 MiB.
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

} // namespace divezuz
