// CPU cost of the windowed studio while live: the whole program (model, engine, main window with the
// stage shown and the destination row ticking its statistics) streaming its 720p30 test signal to one
// destination of a local nginx, beside the headless session and the two ffmpeg peers of bench_live,
// which this run starts as a child so that all are measured in the same run: the naive peer streams
// testsrc2 (its picture changes everywhere every frame, which costs x264 more), the fair one draws the
// same test picture as ours. Each case reports CPU seconds per streamed second; the last one the
// window's cost over the headless session's (its share on top) and over each peer's.
#include "app/model/AppModel.h"
#include "app/preview/PreviewHub.h"
#include "app/shell/Studio.h"
#include "app/window/MainWindow.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

namespace divezuz {
namespace {

using namespace divezuz::testing;
constexpr double streamSeconds = 8.0;

std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

double processCPUSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// Runs Qt's loop for `seconds`.
void spin(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

/// An X server and the application object, made once for the whole run.
bool haveDisplay() {
    static std::unique_ptr<XvfbServer> xvfb;
    static std::unique_ptr<TempDir> home;
    static std::unique_ptr<QApplication> app;
    if (!app) {
        xvfb = std::make_unique<XvfbServer>(1920, 1080);
        if (!xvfb->running()) {
            return false;
        }
        home = std::make_unique<TempDir>("divezuz-bench-window");
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_CONFIG_HOME", (*home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (*home / "data").c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        static int argc = 1;
        static char name[] = "bench_window_live";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    return true;
}

/// CPU seconds per streamed second of the windowed studio; negative on failure.
double windowCost() {
    NginxRtmp nginx{NginxRtmp::Options{.tls = false, .application = "live", .record = false}};
    if (!nginx.ok()) {
        return -1;
    }
    TempDir root("divezuz-bench-window-data");
    std::filesystem::create_directories(root / "data");
    Settings settings;
    settings.encoding.landscape =
        CanvasOutputSettings{1280, 720, 30, 2500, RateControl::cbr, 0.65, 2.0, false};
    writeFile(root / "data" / "settings.json", *encodeSettingsFile(settings));
    shell::Studio::Options options;
    options.launch.fresh = true;
    options.dataFolder = root / "data";
    auto studio = std::make_unique<shell::Studio>(std::move(options));
    AppModel& model = studio->model();
    Destination destination = model.addDestination(Platform::custom);
    destination.serverURL = nginx.serverURL(false);
    model.updateDestination(destination);
    model.setStreamKey("window", destination.id);
    studio->mainWindow().resize(1440, 900);
    studio->previewHub().setAppActive(true);
    studio->show();
    spin(2); // the window maps and the stage starts showing frames

    const double cpuBefore = processCPUSeconds();
    QElapsedTimer wall;
    wall.start();
    if (!model.startStreaming()) {
        return -1;
    }
    spin(streamSeconds);
    const double cpu = processCPUSeconds() - cpuBefore;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000;
    auto stats = model.outputStats(destination.id);
    bool sent = stats && stats->framesSent > 0;
    model.stopStreaming();
    spin(1);
    model.clearSummary();
    studio.reset();
    return sent ? cpu / seconds : -1;
}

/// bench_live's headless session and its two ffmpeg peers with one destination, in a child: "session1",
/// "ffmpeg1" (ffmpeg streaming testsrc2, which changes over most of the frame every frame: the naive
/// peer) and "ffmpeg1same" (ffmpeg drawing the same test picture as ours: the fair peer).
bool runHeadless() {
    TempDir out("divezuz-bench-window-headless");
    auto file = out / "bench_live.json";
    auto result =
        run({BENCH_LIVE_BINARY,
             "--benchmark_filter=BM_SessionOneDestination|BM_FFmpegOneDestination|BM_FFmpeg720p30SamePicture",
             "--benchmark_out=" + file.string(), "--benchmark_out_format=json"},
            std::chrono::seconds(300));
    std::ifstream in(file);
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (result.exitCode != 0 || json.is_discarded() || !json.contains("benchmarks")) {
        return false;
    }
    for (const auto& entry : json["benchmarks"]) {
        std::string name = entry.value("name", "");
        if (!entry.contains("cpu_s_per_streamed_s")) {
            continue;
        }
        double cost = entry["cpu_s_per_streamed_s"].get<double>();
        if (name.starts_with("BM_SessionOneDestination")) {
            results()["session1"] = cost;
        } else if (name.starts_with("BM_FFmpegOneDestination")) {
            results()["ffmpeg1"] = cost;
        } else if (name.starts_with("BM_FFmpeg720p30SamePicture")) {
            results()["ffmpeg1same"] = cost;
        }
    }
    return results().contains("session1") && results().contains("ffmpeg1") &&
           results().contains("ffmpeg1same");
}

void BM_WindowedStudioOneDestination(benchmark::State& state) {
    if (!haveDisplay()) {
        return state.SkipWithError("Xvfb did not start");
    }
    for (auto _ : state) {
        double cost = windowCost();
        if (cost < 0) {
            return state.SkipWithError("streaming from the window failed");
        }
        results()["window1"] = cost;
        state.counters["cpu_s_per_streamed_s"] = cost;
    }
}

void BM_HeadlessSessionAndFFmpeg(benchmark::State& state) {
    for (auto _ : state) {
        if (!runHeadless()) {
            return state.SkipWithError("bench_live did not report");
        }
        state.counters["session_cpu_s_per_streamed_s"] = results()["session1"];
        state.counters["ffmpeg_naive_peer_cpu_s_per_streamed_s"] = results()["ffmpeg1"];
        state.counters["ffmpeg_fair_peer_cpu_s_per_streamed_s"] = results()["ffmpeg1same"];
    }
}

/// The window's cost over the headless session's and over each ffmpeg peer's (above 1: the window costs
/// more).
void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    auto& r = results();
    if (r.contains("window1") && r.contains("session1")) {
        state.counters["window_over_session"] = r["window1"] / r["session1"];
    }
    if (r.contains("window1") && r.contains("ffmpeg1")) {
        state.counters["window_over_ffmpeg_naive_peer"] = r["window1"] / r["ffmpeg1"];
    }
    if (r.contains("window1") && r.contains("ffmpeg1same")) {
        state.counters["window_over_ffmpeg_fair_peer"] = r["window1"] / r["ffmpeg1same"];
    }
}

BENCHMARK(BM_WindowedStudioOneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HeadlessSessionAndFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Ratios)->Iterations(1);

} // namespace
} // namespace divezuz
