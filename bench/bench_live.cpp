// CPU cost of going live: one session streaming the test-signal collection at 720p30 to one and to
// three destinations of a local nginx through one shared encode, beside ffmpeg streaming its 720p30
// test source with x264 veryfast to the same nginx (and with `-f tee` to three), all in the same run.
// ffmpeg's test source costs it almost nothing, so a like-for-like peer also runs: ffmpeg composing the
// collection's layers itself (test source, the magenta marker, the title on its box) at the canvas's
// size and rate and encoding them the same way.
// Each case reports CPU seconds per streamed second; the last case reports the ratios (session ÷ ffmpeg)
// and the share of the session's CPU spent rendering (canvas threads and llvmpipe's rasteriser threads).
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "VavirAzozuzOda/tests/TestSignalProgram.h"
#include "platform/hostclock/HostClock.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace divezuz {
namespace {

using namespace divezuz::testing;
constexpr double streamSeconds = 8.0;

NginxRtmp& nginx() {
    static NginxRtmp server{NginxRtmp::Options{.tls = false, .application = "live", .record = false}};
    return server;
}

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

/// CPU seconds of this process's threads whose names start with one of `prefixes`.
double threadCPUSeconds(std::initializer_list<std::string_view> prefixes) {
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        bool wanted = false;
        for (auto prefix : prefixes)
            wanted = wanted || name.starts_with(prefix);
        if (!wanted) continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        total += (utime + stime) / tick;
    }
    return total;
}

std::string url(const std::string& key) {
    return nginx().serverURL(false) + "/" + key;
}

/// CPU seconds per streamed second of one session with `destinations` outputs; negative on failure.
double sessionCost(int destinations) {
    Compositor compositor;
    AudioMixer mixer;
    PacketFanout fanout;
    loadTestSignal(compositor);
    const auto origin = HostClock::now();
    compositor.start(origin);
    mixer.start(origin);

    EncodingSettings settings;
    settings.landscape = CanvasOutputSettings{1280, 720, 30, 2500, RateControl::cbr, 0.65, 2.0, false};
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape);
    std::vector<SessionDestination> list;
    for (int i = 0; i < destinations; ++i) {
        const auto key = "s" + std::to_string(destinations) + "-" + std::to_string(i);
        list.emplace_back(key, key, Platform::custom,
                          RTMPEndpoint(false, "127.0.0.1", nginx().rtmpPort(), nginx().application(), key),
                          CanvasID::landscape, VideoCodec::h264);
    }
    const double cpuBefore = processCPUSeconds();
    const double renderBefore = threadCPUSeconds({"r.c.", "llvmpipe"});
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!session->startStreaming(list)) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(streamSeconds));
    const auto stats = session->outputStats();
    std::promise<void> stopped;
    session->stop([&](auto) { stopped.set_value(); });
    stopped.get_future().wait();
    const double cpu = processCPUSeconds() - cpuBefore;
    // Rendering threads exit with the compositor: read them before stopping it.
    results()["render_share" + std::to_string(destinations)] =
        (threadCPUSeconds({"r.c.", "llvmpipe"}) - renderBefore) / cpu;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    compositor.stop();
    mixer.stop();
    for (const auto& o : stats)
        if (o.framesSent == 0) return -1;
    return cpu / wall;
}

/// The test-signal collection's layers on a 1280×720 canvas, as an ffmpeg filter graph over input 0
/// (testsrc2): the marker square at (2 %, 4 %) and the title's translucent box with its text.
std::string collectionGraph() {
    return "[0:v]"
           "drawbox=x=26:y=29:w=102:h=102:color=0xFF00FF:t=fill,"
           "drawtext=text='Divezuz test signal':font='Nimbus Sans':fontsize=54:fontcolor=white:"
           "box=1:boxcolor=black@0.6:boxborderw=12:x=(w-text_w)/2:y=h*0.82+(h*0.1-text_h)/2,"
           "format=yuv420p[v]";
}

/// CPU seconds per streamed second of ffmpeg encoding once and sending to `destinations` streams;
/// with `compose`, ffmpeg also draws the collection's layers.
double ffmpegCost(int destinations, bool compose = false) {
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-nostats",
                                     "-v",
                                     "info",
                                     "-benchmark",
                                     "-re",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=1280x720:rate=30",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=1000:sample_rate=48000",
                                     "-t",
                                     std::to_string(streamSeconds),
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "veryfast",
                                     "-b:v",
                                     "2500k",
                                     "-maxrate",
                                     "2500k",
                                     "-bufsize",
                                     "2500k",
                                     "-g",
                                     "60",
                                     "-bf",
                                     "0",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-c:a",
                                     "aac",
                                     "-b:a",
                                     "160k",
                                     "-map",
                                     compose ? "[v]" : "0:v",
                                     "-map",
                                     "1:a"};
    if (compose) argv.insert(argv.begin() + 15, {"-filter_complex", collectionGraph()});
    if (destinations == 1) {
        argv.insert(argv.end(), {"-f", "flv", url(compose ? "c1-0" : "f1-0")});
    } else {
        std::string tee;
        for (int i = 0; i < destinations; ++i)
            tee += (i ? "|" : "") + std::string("[f=flv]") +
                   url("f" + std::to_string(destinations) + "-" + std::to_string(i));
        argv.insert(argv.end(), {"-f", "tee", tee});
    }
    auto result = run(argv, std::chrono::seconds(120));
    std::smatch m;
    static const std::regex bench(R"(utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s)");
    if (result.exitCode != 0 || !std::regex_search(result.output, m, bench)) return -1;
    return (std::stod(m[1]) + std::stod(m[2])) / std::stod(m[3]);
}

void report(benchmark::State& state, const std::string& name, double cost) {
    if (cost < 0) {
        state.SkipWithError("streaming failed");
        return;
    }
    results()[name] = cost;
    state.counters["cpu_s_per_streamed_s"] = cost;
}

void BM_SessionOneDestination(benchmark::State& state) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        report(state, "session1", sessionCost(1));
}
void BM_FFmpegOneDestination(benchmark::State& state) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        report(state, "ffmpeg1", ffmpegCost(1));
}
void BM_SessionThreeDestinations(benchmark::State& state) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        report(state, "session3", sessionCost(3));
}
void BM_FFmpegTeeThreeDestinations(benchmark::State& state) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        report(state, "ffmpeg3", ffmpegCost(3));
}
void BM_FFmpegComposingOneDestination(benchmark::State& state) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        report(state, "ffmpegCompose1", ffmpegCost(1, true));
}
/// Session cost over ffmpeg cost for one and for three destinations (below 1: the session is cheaper).
void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    auto& r = results();
    if (r.contains("session1") && r.contains("ffmpeg1"))
        state.counters["ratio_1"] = r["session1"] / r["ffmpeg1"];
    if (r.contains("session3") && r.contains("ffmpeg3"))
        state.counters["ratio_3"] = r["session3"] / r["ffmpeg3"];
    if (r.contains("session1") && r.contains("ffmpegCompose1"))
        state.counters["ratio_1_composing"] = r["session1"] / r["ffmpegCompose1"];
    if (r.contains("render_share1")) state.counters["render_share_1"] = r["render_share1"];
    if (r.contains("render_share3")) state.counters["render_share_3"] = r["render_share3"];
    if (r.contains("session1") && r.contains("session3"))
        state.counters["session_3_over_1"] = r["session3"] / r["session1"];
}

BENCHMARK(BM_SessionOneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegOneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegComposingOneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SessionThreeDestinations)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegTeeThreeDestinations)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Ratios)->Iterations(1);

} // namespace
} // namespace divezuz
