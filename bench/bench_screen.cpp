// CPU per frame and frames per second: our display and window capture beside ffmpeg's x11grab of
// the same content, in one run on a private Xvfb while a client repaints every frame; and our reader
// of a shared screen's PipeWire video beside GStreamer's pipewiresrc, each on a node of the test
// producer sending 1080p at 60 frames a second on a private PipeWire server.

#include "platform/pipewire/PipeWireVideoCapture.h"
#include "platform/x11/X11Capture.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PipeWireVideoProducer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

// Frames each reader receives from its own producer's node, at 60 a second: five seconds' worth. The
// first kPipeWireWarmUp of them are the start (connecting, agreeing on a format, mapping the buffers,
// and for gst-launch its own start as a program), counted apart from the frames after them.
constexpr int kPipeWireFrames = 300;
constexpr int kPipeWireWarmUp = 30;
const std::vector<std::string> kProducer1080p60{"--size", "1920x1080", "--rate", "60", "--report"};

int connectToServer(const PipeWireServer& server) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", server.remote().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct PipeWireRun {
    double startCpuSeconds = 0;  ///< up to and with the kPipeWireWarmUp-th frame
    double steadyCpuSeconds = 0; ///< the frames after those
    long made = 0;               ///< frames the producer sent while the reader took its frames
    long received = 0;           ///< frames the reader took

    double steadyMsPerFrame() const {
        return received > kPipeWireWarmUp ? 1000 * steadyCpuSeconds / double(received - kPipeWireWarmUp) : 0;
    }
};

/// Our reader takes kPipeWireFrames new frames (or what it gets within a minute), the producer counting.
std::optional<PipeWireRun> oursOnPipeWire(const PipeWireServer& server, std::vector<std::string> args,
                                          std::string& error) {
    PipeWireVideoProducer producer(server, args);
    const auto node = producer.node();
    if (!node) return error = "the producer made no node: " + producer.output(), std::nullopt;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    auto capture = PipeWireVideoCapture::open(connectToServer(server), *node);
    if (!capture) return error = capture.error().message(), std::nullopt;
    PipeWireRun run;
    double warm = cpu0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (run.received < kPipeWireFrames && std::chrono::steady_clock::now() < end) {
        auto frame = (*capture)->nextFrame(100ms);
        if (!frame) return error = frame.error().message(), std::nullopt;
        if (*frame && ++run.received == kPipeWireWarmUp) warm = cpuSeconds(RUSAGE_SELF);
    }
    const double done = cpuSeconds(RUSAGE_SELF);
    run.startCpuSeconds = warm - cpu0;
    run.steadyCpuSeconds = done - warm;
    run.made = producer.stop().value_or(0);
    return run;
}

// CPU seconds a running process's threads have used (to the nanosecond, where /proc/<pid>/stat counts
// hundredths).
double runningCpuSeconds(pid_t pid) {
    long long total = 0;
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long ranNs = 0;
        if (schedstat >> ranNs) total += ranNs;
    }
    return static_cast<double>(total) / 1e9;
}

/// GStreamer's pipewiresrc into fakesink takes kPipeWireFrames buffers and ends by itself; its threads'
/// CPU time is read when the producer has sent the warm-up's frames. The caps filter gives it formats to
/// offer: with fakesink's any caps it offers none, and the link fails.
std::optional<PipeWireRun> gstreamerOnPipeWire(const PipeWireServer& server, std::string& error) {
    PipeWireVideoProducer producer(server, kProducer1080p60);
    const auto node = producer.node();
    if (!node) return error = "the producer made no node: " + producer.output(), std::nullopt;
    const double child0 = cpuSeconds(RUSAGE_CHILDREN);
    Process gst({"gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(*node),
                 "num-buffers=" + std::to_string(kPipeWireFrames), "!", "video/x-raw", "!", "fakesink"},
                server.env(), server.dir() / "logs" / "gst-launch.log");
    const bool warmedUp = producer.waitSent(kPipeWireWarmUp);
    const double warm = runningCpuSeconds(gst.pid());
    // Reaped here, so that its CPU time counts among the children's.
    const auto exit = gst.wait(60s);
    PipeWireRun run;
    const double cpu = cpuSeconds(RUSAGE_CHILDREN) - child0;
    run.made = producer.stop().value_or(0);
    if (!warmedUp || !exit || *exit != 0)
        return error = "gst-launch-1.0 did not take " + std::to_string(kPipeWireFrames) +
                       " buffers: " + readFile(server.dir() / "logs" / "gst-launch.log"),
               std::nullopt;
    run.startCpuSeconds = warm;
    run.steadyCpuSeconds = std::max(0.0, cpu - warm);
    run.received = kPipeWireFrames;
    return run;
}

void PipeWire1080p60VersusPipewiresrc(benchmark::State& state) {
    PipeWireServer server;
    if (!server.ok()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    double load[1] = {0};
    ::getloadavg(load, 1);
    for (auto _ : state) {
        std::string error;
        const auto ours = oursOnPipeWire(server, kProducer1080p60, error);
        const auto theirs = ours ? gstreamerOnPipeWire(server, error) : std::nullopt;
        if (!ours || !theirs) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Per frame after the warm-up, for both: what a show pays for every frame it runs.
        state.counters["ours_ms_cpu_per_frame"] = ours->steadyMsPerFrame();
        state.counters["ours_ms_cpu_warm_up"] = 1000 * ours->startCpuSeconds;
        state.counters["ours_frames_made"] = static_cast<double>(ours->made);
        state.counters["ours_frames_received"] = static_cast<double>(ours->received);
        state.counters["gst_ms_cpu_per_frame"] = theirs->steadyMsPerFrame();
        state.counters["gst_ms_cpu_warm_up"] = 1000 * theirs->startCpuSeconds;
        state.counters["gst_frames_made"] = static_cast<double>(theirs->made);
        state.counters["gst_frames_received"] = static_cast<double>(theirs->received);
        state.counters["cpu_per_frame_ratio"] =
            theirs->steadyMsPerFrame() > 0 ? ours->steadyMsPerFrame() / theirs->steadyMsPerFrame() : 0;
        state.counters["load_1min_before"] = load[0];
    }
}

/// Our reader on the producer's node.
std::expected<std::unique_ptr<PipeWireVideoCapture>, PipeWireError>
readerOf(const PipeWireServer& server, PipeWireVideoProducer& producer) {
    const auto node = producer.node();
    if (!node) return std::unexpected(PipeWireError{PipeWireError::Kind::failed, 0, producer.output()});
    return PipeWireVideoCapture::open(connectToServer(server), *node);
}

/// The producer sends the same 1080p picture kPipeWireFrames times: the reader hands out the first only.
void PipeWireUnchanged1080p60(benchmark::State& state) {
    PipeWireServer server;
    if (!server.ok()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<std::string> args = kProducer1080p60;
        args.insert(args.end(), {"--same", "--frames", std::to_string(kPipeWireFrames)});
        PipeWireVideoProducer producer(server, args);
        auto capture = readerOf(server, producer);
        if (!capture) {
            state.SkipWithError(capture.error().message().c_str());
            return;
        }
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        int handedOut = 0;
        while (!producer.waitDone(0ms)) {
            auto frame = (*capture)->nextFrame(100ms);
            if (frame && *frame) ++handedOut;
        }
        // What arrived after its last frame was sent.
        while (auto frame = (*capture)->nextFrame(300ms)) {
            if (!*frame) break;
            ++handedOut;
        }
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
        state.counters["frames_sent"] = kPipeWireFrames;
        state.counters["handed_out_after_first"] = handedOut - 1;
        state.counters["ours_ms_cpu_per_unchanged_buffer"] = 1000 * cpu / kPipeWireFrames;
    }
}

// Resident memory of this process in kB (VmRSS: its own pages and the shared screen's mapped ones).
long residentKB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
        if (key == "VmRSS:") return status >> kb ? kb : 0;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

/// Memory through a long read of a 1080p60 shared screen, the reader holding the newest two frames as a
/// source and the canvas drawing it do: resident memory sampled every 5 s, its slope in MB a minute after
/// the first minute (least squares). DIVEZUZ_SOAK_SECONDS sets the length (default 180).
void PipeWireHeldFramesMemory1080p60(benchmark::State& state) {
    PipeWireServer server;
    if (!server.ok()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    const char* seconds = std::getenv("DIVEZUZ_SOAK_SECONDS");
    const auto length = std::chrono::seconds(seconds ? std::atoi(seconds) : 180);
    for (auto _ : state) {
        PipeWireVideoProducer producer(server, kProducer1080p60);
        auto capture = readerOf(server, producer);
        if (!capture) {
            state.SkipWithError(capture.error().message().c_str());
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        auto nextSample = start;
        std::vector<std::pair<double, double>> samples; // minutes, MB
        PixelBufferRef held[2];
        long received = 0;
        while (std::chrono::steady_clock::now() < start + length) {
            auto frame = (*capture)->nextFrame(100ms);
            if (!frame) {
                state.SkipWithError(frame.error().message().c_str());
                return;
            }
            if (*frame) {
                held[received % 2] = std::move(*frame);
                ++received;
            }
            if (const auto now = std::chrono::steady_clock::now(); now >= nextSample) {
                samples.emplace_back(std::chrono::duration<double>(now - start).count() / 60,
                                     residentKB() / 1024.0);
                nextSample += 5s;
            }
        }
        const long made = producer.stop().value_or(0);
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, peak = 0, first = 0, firstCount = 0;
        for (const auto& [minute, mb] : samples) {
            peak = std::max(peak, mb);
            if (minute < 1) {
                first += mb;
                ++firstCount;
                continue;
            }
            ++n, sx += minute, sy += mb, sxx += minute * minute, sxy += minute * mb;
        }
        state.counters["frames_made"] = static_cast<double>(made);
        state.counters["frames_received"] = static_cast<double>(received);
        state.counters["first_minute_mb"] = firstCount ? first / firstCount : 0;
        state.counters["peak_mb"] = peak;
        state.counters["slope_mb_per_min"] = n >= 2 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
    }
}

BENCHMARK(Display1080p60VersusX11grab)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Window720pVersusX11grab)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PipeWire1080p60VersusPipewiresrc)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PipeWireUnchanged1080p60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PipeWireHeldFramesMemory1080p60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
