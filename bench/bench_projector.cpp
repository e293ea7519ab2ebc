// What a projector costs, on an Xvfb of the benchmark's own with the real studio on the CPU renderer:
// - a full-screen program projector of the 1080p canvas beside `ffplay -fs` showing testsrc2 at
//   1080p60 on the same server;
// - a multiview of ten scenes beside ffplay showing ten testsrc2 in an xstack with drawtext labels.
// Each reports the CPU it adds (percent of one core over the measured span), the pictures delivered
// against those demanded, the paint interval's p50 and p99, and the ratios to ffplay.

#include "app/model/AppModel.h"
#include "app/preview/PreviewHub.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorWindow.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/window/PreviewView.h"
#include "bench/BenchDisplay.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace divezuz;
using namespace std::chrono_literals;

constexpr auto span = 6s;

bench::BenchDisplay& display() {
    static bench::BenchDisplay shared(1920, 1080, "bench_projector");
    return shared;
}

double ownCPUSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// utime + stime of another process, in seconds.
double processCPUSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

/// Times between consecutive paints of one widget.
class PaintIntervals : public QObject {
public:
    explicit PaintIntervals(QWidget* widget) {
        widget->installEventFilter(this);
        clock_.start();
    }
    std::vector<double> intervals;

    double percentile(double p) const {
        if (intervals.empty()) return 0;
        std::vector<double> sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * double(sorted.size())))];
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const double now = double(clock_.nsecsElapsed()) / 1e6;
            if (last_ >= 0) intervals.push_back(now - last_);
            last_ = now;
        }
        return false;
    }

private:
    QElapsedTimer clock_;
    double last_ = -1;
};

std::unique_ptr<shell::Studio> makeStudio(const testing::TempDir& root) {
    shell::Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    // The renderer the program itself would take (OpenGL ES on llvmpipe here).
    options.renderer = ImageContext::Renderer::automatic;
    return std::make_unique<shell::Studio>(std::move(options));
}

/// CPU of this process over `span` while the event loop runs.
double ownPercentOver(std::chrono::milliseconds spanMs) {
    const double before = ownCPUSeconds();
    QTest::qWait(static_cast<int>(spanMs.count()));
    return (ownCPUSeconds() - before) / (double(spanMs.count()) / 1000.0) * 100.0;
}

struct Theirs {
    double cpuPercent = 0;
    double fps = 0;
};

/// ffplay on the same server for `span`: its CPU, and the frames it showed (demanded minus dropped,
/// from its status line).
Theirs runFfplay(const std::vector<std::string>& input, double demandedFPS) {
    testing::TempDir dir("divezuz-bench-ffplay");
    std::vector<std::string> argv{"ffplay", "-hide_banner", "-fs", "-an", "-stats", "-f", "lavfi"};
    argv.insert(argv.end(), input.begin(), input.end());
    testing::Process ffplay(argv, {}, dir / "ffplay.log");
    QTest::qWait(1500); // warm up
    const double before = processCPUSeconds(ffplay.pid());
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(span).count()));
    const double after = processCPUSeconds(ffplay.pid());
    ffplay.stop();
    Theirs theirs;
    theirs.cpuPercent = (after - before) / std::chrono::duration<double>(span).count() * 100.0;
    // The last status line: "… fd=   N …" counts the frames it dropped since it started.
    std::string log = testing::readFile(dir / "ffplay.log");
    const auto fd = log.rfind("fd=");
    const double dropped = fd == std::string::npos ? 0 : std::atof(log.c_str() + fd + 3);
    const double seconds = std::chrono::duration<double>(span).count() + 1.5;
    theirs.fps = std::max(0.0, demandedFPS - dropped / seconds);
    return theirs;
}

/// Our side: the studio's own CPU before and with a full-screen projector of `kind`, the pictures
/// it painted and the rate the hub demanded for it. Closes the projector and the studio.
struct Ours {
    double cpuAddedPercent = 0;
    double fps = 0;
    double demandedFPS = 0;
    double paintP50 = 0;
    double paintP99 = 0;
};

Ours measureProjector(std::unique_ptr<shell::Studio> studio, const projectors::ProjectorKind& kind) {
    QTest::qWait(1500);
    const double baseline = ownPercentOver(span);
    auto* window = projectors::ProjectorController::shared().openProjector(
        kind, studio->qtModel(), studio->previewHubPtr(), QGuiApplication::primaryScreen());
    PaintIntervals paints(window->previewView());
    QTest::qWait(1500);
    const auto paintedBefore = window->previewView()->paintedFrames();
    Ours ours;
    ours.cpuAddedPercent = ownPercentOver(span) - baseline;
    ours.fps = double(window->previewView()->paintedFrames() - paintedBefore) /
               std::chrono::duration<double>(span).count();
    const auto demand = studio->previewHub().lastDemand();
    ours.demandedFPS = demand.canvas[static_cast<std::size_t>(kind.canvas)];
    for (const auto& [target, wanted] : demand.targets)
        ours.demandedFPS = std::max(ours.demandedFPS, double(wanted.fps));
    ours.paintP50 = paints.percentile(0.5);
    ours.paintP99 = paints.percentile(0.99);
    projectors::ProjectorController::shared().destroyAll();
    studio.reset();
    return ours;
}

void report(benchmark::State& state, const Ours& ours, const Theirs& theirs) {
    state.counters["cpu_added_pct"] = ours.cpuAddedPercent;
    state.counters["ffplay_cpu_pct"] = theirs.cpuPercent;
    state.counters["cpu_ratio"] = theirs.cpuPercent > 0 ? ours.cpuAddedPercent / theirs.cpuPercent : 0;
    state.counters["fps_delivered"] = ours.fps;
    state.counters["fps_demanded"] = ours.demandedFPS;
    state.counters["ffplay_fps"] = theirs.fps;
    state.counters["fps_ratio"] = theirs.fps > 0 ? ours.fps / theirs.fps : 0;
    state.counters["paint_interval_p50_ms"] = ours.paintP50;
    state.counters["paint_interval_p99_ms"] = ours.paintP99;
}

void ProgramProjector1080p60(benchmark::State& state) {
    if (!display().app) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        testing::TempDir root("divezuz-bench-projector");
        // The fresh studio's landscape canvas is 1920 × 1080 at 60 fps.
        const Ours ours =
            measureProjector(makeStudio(root), projectors::ProjectorKind::program(CanvasID::landscape));
        report(state, ours, runFfplay({"testsrc2=size=1920x1080:rate=60"}, 60));
    }
}

void MultiviewOfTenScenes(benchmark::State& state) {
    if (!display().app) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        testing::TempDir root("divezuz-bench-multiview");
        auto studio = makeStudio(root);
        AppModel& m = studio->model();
        while (m.collection().visibleScenes().size() < 10) {
            m.addScene();
            SourceDescriptor pattern(Uuid::random(), "Pattern", SourceKind::testPattern);
            m.addSource(pattern, ItemLayout{});
        }
        const Ours ours =
            measureProjector(std::move(studio), projectors::ProjectorKind::multiview(CanvasID::landscape));
        // Ten 480 × 270 pictures in a 4-wide grid, each labelled.
        std::string graph;
        std::string inputs;
        for (int i = 0; i < 10; ++i) {
            graph += "testsrc2=size=480x270:rate=30,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/"
                     "DejaVuSans.ttf:text='" +
                     std::to_string(i + 1) +
                     "  Scene':x=8:y=h-28:fontsize=18:fontcolor=white:box=1:boxcolor=black@0.6[v" +
                     std::to_string(i) + "];";
            inputs += "[v" + std::to_string(i) + "]";
        }
        std::string layout;
        for (int i = 0; i < 10; ++i) {
            if (i) layout += "|";
            layout += std::to_string((i % 4) * 480) + "_" + std::to_string((i / 4) * 270);
        }
        graph += inputs + "xstack=inputs=10:layout=" + layout + ":fill=black[out0]";
        report(state, ours, runFfplay({graph}, 30));
    }
}

BENCHMARK(ProgramProjector1080p60)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MultiviewOfTenScenes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
