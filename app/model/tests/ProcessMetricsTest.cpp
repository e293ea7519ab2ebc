// The process's CPU load over main-queue time, the busiest graphics card from fake and real sysfs
// trees, and one real measurement against the kernel's own accounting.
#include "app/model/ProcessMetrics.h"

#include "platform/dispatch/ThreadMainQueue.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// utime + stime of this process as the kernel accounts them in /proc/self/stat, in seconds.
double procStatCPUSeconds() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    std::getline(in, line);
    // The command name may hold blanks; the fields after it are plain numbers.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

TEST(ProcessLoad, CPUOverMainQueueTime) {
    VirtualMainQueue queue;
    double cpu = 10;
    ProcessMetrics metrics(queue, {[&] { return cpu; }, "/nonexistent"});
    struct Step {
        std::chrono::milliseconds after;
        double used;
        double percent;
        const char* what;
    };
    const Step steps[] = {
        {0ms, 0, 0, "the first sample has nothing to compare with"},
        {1000ms, 0.5, 50, "half a core over a second"},
        {50ms, 0.04, 0, "too short a window reads 0"},
        {200ms, 0.4, 200, "the window restarted at the short sample: two cores"},
        {150ms, 0, 0, "idle"},
    };
    for (const auto& step : steps) {
        queue.advance(step.after);
        cpu += step.used;
        EXPECT_NEAR(metrics.sampleProcessCPU(), step.percent, 1e-6) << step.what;
    }
}

TEST(ProcessLoad, BusiestCardFromSysfs) {
    TempDir dir("divezuz-drm");
    auto card = [&](const std::string& root, const std::string& name, const std::string& busy) {
        std::filesystem::create_directories(dir / root / name / "device");
        if (!busy.empty()) writeFile(dir / root / name / "device" / "gpu_busy_percent", busy);
    };
    card("two", "card0", "12\n");
    card("two", "card1", "30\n");
    card("two", "card1-DP-1", "99\n"); // a connector, not a card
    card("two", "renderD128", "99\n");
    card("quiet", "card0", "");
    card("negative", "card0", "-5\n");
    card("garbage", "card0", "busy\n");
    card("garbage", "card1", "7\n");
    std::filesystem::create_directories(dir / "empty");
    struct Row {
        const char* root;
        std::optional<double> percent;
    };
    const Row rows[] = {{"two", 30},    {"quiet", std::nullopt}, {"negative", 0},
                        {"garbage", 7}, {"empty", std::nullopt}, {"missing", std::nullopt}};
    for (const auto& row : rows)
        EXPECT_EQ(ProcessMetrics::gpuBusyPercent(dir / row.root), row.percent) << row.root;

    VirtualMainQueue queue;
    ProcessMetrics metrics(queue, {{}, dir / "two"});
    EXPECT_EQ(metrics.sampleGPUUtilization(), 30);
}

TEST(ProcessLoad, RealThreadBusyHalfTheTime) {
    ThreadMainQueue queue;
    ProcessMetrics metrics(queue);
    std::atomic<bool> stop{false};
    const double statBefore = procStatCPUSeconds();
    EXPECT_EQ(metrics.sampleProcessCPU(), 0);
    const auto start = std::chrono::steady_clock::now();
    std::thread busy([&] {
        // Spins for half a second, then sleeps out the rest of the second.
        volatile unsigned long long sink = 0;
        while (std::chrono::steady_clock::now() - start < 500ms)
            sink = sink + 1;
        while (!stop.load())
            std::this_thread::sleep_for(5ms);
    });
    std::this_thread::sleep_until(start + 1s);
    const double percent = metrics.sampleProcessCPU();
    const double statAfter = procStatCPUSeconds();
    stop = true;
    busy.join();
    const double statPercent = (statAfter - statBefore) * 100.0;
    // The machine is shared: the spinning thread may get less than its half second, but our figure
    // must agree with the kernel's own accounting of the same second.
    EXPECT_NEAR(percent, statPercent, 10);
    // Given its half second, the thread shows as half the machine's second.
    if (statPercent >= 45) {
        EXPECT_NEAR(percent, 50, 10);
    }
    // Machines without a reporting driver (this one's software renderer) give none.
    if (auto gpu = ProcessMetrics::gpuBusyPercent("/sys/class/drm")) {
        EXPECT_GE(*gpu, 0);
        EXPECT_LE(*gpu, 100);
    }
    EXPECT_GT(ProcessMetrics::residentMB(), 0);
}
