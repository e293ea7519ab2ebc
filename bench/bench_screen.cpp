// CPU per frame and frames per second: our display and window capture beside ffmpeg's x11grab of
// the same content, in one run on a private Xvfb while a client repaints every frame.

#include "platform/x11/X11Capture.h"
#include "tests/support/Process.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace divezuz;
using namespace divezuz::testing;

constexpr auto kSeconds = 5s;

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Repaints the window (or the root) in alternating colours about 60 times a second.
class Painter {
public:
    Painter(const std::string& display, std::uint32_t window, int w, int h)
        : client_(display), thread_([this, window, w, h] {
              for (std::uint32_t i = 0; !stop_; ++i) {
                  const std::uint32_t rgb = i % 2 ? 0x2060a0 : 0xa06020;
                  if (window)
                      client_.fill(window, 0, 0, w, h, rgb);
                  else
                      client_.fillRoot(0, 0, w, h, rgb);
                  client_.sync();
                  std::this_thread::sleep_for(16ms);
              }
          }) {}
    ~Painter() {
        stop_ = true;
        thread_.join();
    }

private:
    X11TestClient client_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void compare(benchmark::State& state, bool window) {
    const int w = window ? 1280 : 1920, h = window ? 720 : 1080;
    XvfbServer server(1920, 1080);
    if (!server.running()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    X11TestClient setup(server.display());
    const std::uint32_t id = window ? setup.createWindow(100, 100, w, h, 0x000000) : 0;
    Painter painter(server.display(), id, w, h);
    for (auto _ : state) {
        auto capture = X11Capture::open(
            window ? ScreenCaptureTarget::forWindow(id) : ScreenCaptureTarget::display(), server.display());
        if (!capture) {
            state.SkipWithError(capture.error().message().c_str());
            return;
        }
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        const auto end = std::chrono::steady_clock::now() + kSeconds;
        int frames = 0;
        while (std::chrono::steady_clock::now() < end) {
            auto f = (*capture)->nextFrame(50ms);
            if (f && *f) ++frames;
        }
        const double ours = cpuSeconds(RUSAGE_SELF) - cpu0;

        const double child0 = cpuSeconds(RUSAGE_CHILDREN);
        std::vector<std::string> argv = {"ffmpeg",  "-hide_banner", "-nostats", "-loglevel",   "info", "-f",
                                         "x11grab", "-framerate",   "60",       "-draw_mouse", "1"};
        if (window)
            argv.insert(argv.end(), {"-window_id", std::to_string(id)});
        else
            argv.insert(argv.end(), {"-video_size", "1920x1080"});
        argv.insert(argv.end(), {"-t", std::to_string(kSeconds.count()), "-i", server.display(), "-c", "copy",
                                 "-f", "null", "-"});
        const auto result = run(argv, 60s, {{"DISPLAY", server.display()}});
        const double theirs = cpuSeconds(RUSAGE_CHILDREN) - child0;
        static const std::regex framePattern(R"(frame=\s*(\d+))");
        int theirFrames = 0;
        for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), framePattern);
             it != std::sregex_iterator(); ++it)
            theirFrames = std::stoi((*it)[1]);

        const double secs = std::chrono::duration<double>(kSeconds).count();
        state.counters["ours_fps"] = frames / secs;
        state.counters["ours_ms_cpu_per_frame"] = frames ? 1000 * ours / frames : 0;
        state.counters["ffmpeg_fps"] = theirFrames / secs;
        state.counters["ffmpeg_ms_cpu_per_frame"] = theirFrames ? 1000 * theirs / theirFrames : 0;
        state.counters["cpu_per_frame_ratio"] =
            (frames && theirFrames && theirs > 0) ? (ours / frames) / (theirs / theirFrames) : 0;
    }
}

void Display1080p60VersusX11grab(benchmark::State& state) {
    compare(state, false);
}
void Window720pVersusX11grab(benchmark::State& state) {
    compare(state, true);
}

BENCHMARK(Display1080p60VersusX11grab)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Window720pVersusX11grab)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
