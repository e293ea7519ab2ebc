// CPU cost of going live: one session streaming the test-signal collection to a local nginx through
// one shared encode, beside ffmpeg doing the same job in the same run.
// - The studio's own headless program (`divezuz --scenario`) streaming the test-signal collection at
//   720p30, 1080p60 and 1080 × 1920 30, and the filter benchmark collection at 720p30, 1080p30,
//   1080 × 1920 30 and 1080p60, to the local nginx, beside ffmpeg drawing the same picture
//   (SamePictureGraphs.h: the bars and ramp made once and held, the moving block and the timecode per
//   frame, the same marker and title; for the filter collection the same six layers, the still ones
//   filtered once) and the same sound (the test pattern's beep once a second, stereo AAC) with the
//   session's x264 settings and as many slice threads as ours runs. Both are
//   pinned to the same cores (DIVEZUZ_BENCH_CORES, taskset's list, 0,1 by default) and counted as
//   whole processes from /proc over the same window: DIVEZUZ_BENCH_WARMUP seconds (6) after the
//   start, for DIVEZUZ_BENCH_SECONDS; with DIVEZUZ_BENCH_ROUNDS=n, n times each, taking turns at going first,
//   and the case's ratio is the median of the n ratios; with DIVEZUZ_BENCH_TOGETHER=1, each round runs
//   both at once on the same cores, so that both meet the machine's speed of the moment. These are the fair
//   peers: `ratio_<case>_same_picture`, `peak_memory_ratio_<case>_same_picture`, and
//   `filters_1080p60_rendered_share` (frames our canvas rendered, not repeated, over the window). ffmpeg that
//   cannot keep pace counts per streamed second.
// - In process, 720p30 to one and to three destinations, beside ffmpeg streaming its 720p30 test
//   source with the same x264 settings (and with `-f tee` to three). The in-process sessions' mixer
//   has no sources, so their peers encode stereo silence.
// - In process, 720p30 and 1080p60 to one destination, and the vertical canvas at 1080 × 1920 30,
//   beside ffmpeg composing the collection's marker and title over testsrc2 at the canvas's size and
//   rate: naive peers (`..._testsrc2_naive_peer`), since testsrc2 changes over most of the frame every
//   frame where our test picture moves a block and a label.
// - Sixteen still pictures at 1080p30 (four pictures, each a ninth of the canvas, in a cascade over
//   black), beside ffmpeg composing the same pictures from the same files twice: the naive peer
//   (`ratio_16stills_1080p30_naive_peer`) scales each with the bilinear filter every frame and lays it
//   over the one below in RGB; the fair one (`ratio_16stills_1080p30_fair_peer`) scales each picture
//   once and lays the held stills over each frame in YUV.
// Each in-process session case reports CPU seconds per streamed second, the frames the canvas
// rendered, repeated (late slots handed the previous frame again) and skipped, the rendering CPU per
// rendered frame, and the shares of the session's CPU by thread: rendering, video encoding (the
// encoder's queue and the codec threads it starts), audio (mixer and AAC pump), output (output queues
// and the network thread); the rest is everything else. The last case reports the ratios (ours ÷
// ffmpeg). The in-process cases count the whole process, every thread included: getrusage here,
// ffmpeg's -benchmark (its own getrusage) there. A graph ffmpeg cannot run in real time is counted per
// streamed second (its wall time over the streamed time is reported beside it).
// Run on a quiet machine, e.g. the same-picture cases alone with 50 s windows on cores 2 and 3:
//   DIVEZUZ_BENCH_SECONDS=50 DIVEZUZ_BENCH_WARMUP=10 DIVEZUZ_BENCH_CORES=2,3
//   build/bench/bench_live --benchmark_filter='SamePicture|Ratios'
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "VavirAzozuzOda/tests/TestSignalProgram.h"
#include "bench/ProcessCounters.h"
#include "bench/SamePictureGraphs.h"
#include "bench/SessionEncodeOptions.h"
#include "bench/TestSignalGraph.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>

namespace divezuz {
namespace {

using namespace divezuz::testing;
using bench::peakResidentMB;
using bench::processCPUSeconds;
using bench::sessionEncodeOptions;
/// Seconds each side streams: 8 by default, `DIVEZUZ_BENCH_SECONDS` for a longer run (a minute shows
/// whether a repeated frame ever comes once caches and the encoder have settled).
const double streamSeconds = [] {
    const char* text = std::getenv("DIVEZUZ_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : 8.0;
}();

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
    return bench::threadCPUSeconds("/proc/self/task", prefixes);
}

std::string url(const std::string& key) {
    return nginx().serverURL(false) + "/" + key;
}

// What the peers encode for sound: what ours encodes, since AAC costs far more for a steady tone than
// for silence (a 1 kHz sine in mono costs twice the program's stereo beep).
/// An in-process session's mixer has no sources: stereo silence.
const char* const sessionSound = "anullsrc=channel_layout=stereo:sample_rate=48000";
/// The program's test pattern beeps at 1 kHz, -6 dBFS, for the first 20 ms of each second, in stereo:
/// one second of it made once and repeated.
const char* const programSound = "aevalsrc=exprs='if(lt(n,960),0.501187*sin(2*PI*1000*n/48000),0)':s=48000:"
                                 "c=stereo:d=1,aloop=loop=-1:size=48000";

/// The canvas and encode of one case.
struct LiveCase {
    std::string name; ///< "720p30", "1080p60"
    int width;
    int height;
    int fps;
    int bitrateKbps;
    CanvasID canvas = CanvasID::landscape;
    bool stills = false; ///< sixteen still pictures instead of the test-signal collection
};

const LiveCase hd720{"720p30", 1280, 720, 30, 2500};
const LiveCase hd1080{"1080p60", 1920, 1080, 60, 6000};
const LiveCase vertical1080{"1080x1920p30", 1080, 1920, 30, 4000, CanvasID::vertical};
const LiveCase stills1080{"16stills-1080p30", 1920, 1080, 30, 6000, CanvasID::landscape, true};

constexpr int kStillPictures = 4;
constexpr int kStillLayers = 16;

/// Four 1920 × 1080 pictures in PNG files, made once by ffmpeg's test sources; empty when it could not.
const std::vector<std::string>& stillPictures() {
    static TempDir dir("divezuz-bench-live-stills");
    static const std::vector<std::string> files = [] {
        std::vector<std::string> made;
        const char* sources[kStillPictures] = {"testsrc2", "smptehdbars", "rgbtestsrc", "yuvtestsrc"};
        for (int i = 0; i < kStillPictures; ++i) {
            const std::string file = (dir.path() / ("still" + std::to_string(i) + ".png")).string();
            auto result = run({"ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i",
                               std::string(sources[i]) + "=size=1920x1080", "-frames:v", "1", "-y", file});
            if (result.exitCode != 0) return std::vector<std::string>{};
            made.push_back(file);
        }
        return made;
    }();
    return files;
}

/// Where layer `i` of the sixteen stands on a `width` × `height` canvas, in whole, even pixels: x, y,
/// width, height.
std::array<int, 4> stillBox(int i, int width, int height) {
    return {(i * width / 24) & ~1, (i * height / 24) & ~1, width / 3 & ~1, height / 3 & ~1};
}

/// The sixteen stills on the landscape canvas of `c`, as image sources on the program.
void loadSixteenStills(Compositor& compositor, const LiveCase& c) {
    SceneCollection collection;
    for (const auto& file : stillPictures())
        collection.sources.emplace_back(Uuid::random(), "Still", SourceKind::image, std::nullopt, file);
    StudioScene scene{Uuid::random(), "Stills", {}, false, {}};
    for (int i = 0; i < kStillLayers; ++i) {
        const auto [x, y, w, h] = stillBox(i, c.width, c.height);
        ItemLayout layout;
        layout.x = double(x) / c.width;
        layout.y = double(y) / c.height;
        layout.width = double(w) / c.width;
        layout.height = double(h) / c.height;
        layout.fit = BoundsType::stretch;
        scene.items.emplace_back(Uuid::random(), collection.sources[std::size_t(i % kStillPictures)].id,
                                 layout, layout);
    }
    collection.activeSceneID = scene.id;
    collection.scenes.push_back(std::move(scene));
    loadCollection(compositor, collection);
}

/// CPU seconds of the threads of each part of the live path.
struct PartCPU {
    double render = 0;
    double encode = 0;
    double audio = 0;
    double output = 0;
};

/// Threads end with their part (the encoders with the session, the canvas threads with the
/// compositor): read before stopping anything. An output's queue is named after its destination,
/// shortened to the kernel's 15 characters ("o.<name>" or only "<name>"): `destinations` is the
/// prefix of the destination names.
PartCPU partCPUSeconds(std::string_view destinations) {
    return PartCPU{
        // The canvas threads, the CPU renderer's band workers and llvmpipe's rasterisers.
        .render = threadCPUSeconds({"r.c.", "llvmpipe", "d.image.band"}),
        // x264's slice threads start on the encoder's queue and carry its name.
        .encode = threadCPUSeconds({"encoder.submit"}),
        .audio = threadCPUSeconds({"r.audiomixer", "rurezov.aacpump"}),
        .output = threadCPUSeconds({"o.", "output.", destinations, "rtmp.network"}),
    };
}

std::int64_t onCanvas(const std::map<std::string, std::int64_t>& table, CanvasID canvas) {
    auto it = table.find(std::string(toString(canvas)));
    return it == table.end() ? 0 : it->second;
}

/// CPU seconds per streamed second of one session with `destinations` outputs; negative on failure.
/// Records the canvas's frame counts and rendering cost under `<key>_...`.
double sessionCost(const LiveCase& c, int destinations, const std::string& key) {
    Compositor compositor;
    AudioMixer mixer;
    PacketFanout fanout;
    if (c.stills) {
        if (stillPictures().empty()) return -1;
        loadSixteenStills(compositor, c);
    } else {
        loadTestSignal(compositor);
    }
    const auto origin = HostClock::now();
    compositor.start(origin);
    mixer.start(origin);

    EncodingSettings settings;
    (c.canvas == CanvasID::vertical ? settings.vertical : settings.landscape) =
        CanvasOutputSettings{c.width, c.height, c.fps, c.bitrateKbps, RateControl::cbr, 0.65, 2.0, false};
    auto session = StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, c.canvas);
    std::vector<SessionDestination> list;
    for (int i = 0; i < destinations; ++i) {
        const auto name = key + "-" + std::to_string(i);
        list.emplace_back(name, name, Platform::custom,
                          RTMPEndpoint(false, "127.0.0.1", nginx().rtmpPort(), nginx().application(), name),
                          c.canvas, VideoCodec::h264);
    }
    const auto statsBefore = compositor.stats();
    const double cpuBefore = processCPUSeconds();
    const PartCPU partsBefore = partCPUSeconds(key);
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!session->startStreaming(list)) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(streamSeconds));
    const auto stats = session->outputStats();
    const PartCPU partsAfter = partCPUSeconds(key);
    std::promise<void> stopped;
    session->stop([&](auto) { stopped.set_value(); });
    stopped.get_future().wait();
    const double cpu = processCPUSeconds() - cpuBefore;
    const double render = partsAfter.render - partsBefore.render;
    const auto statsAfter = compositor.stats();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    compositor.stop();
    mixer.stop();
    auto counted = [&](auto field) {
        return onCanvas(statsAfter.*field, c.canvas) - onCanvas(statsBefore.*field, c.canvas);
    };
    const auto rendered = counted(&CompositorStats::framesRendered);
    auto& r = results();
    r[key + "_render_share"] = render / cpu;
    r[key + "_encode_share"] = (partsAfter.encode - partsBefore.encode) / cpu;
    r[key + "_audio_share"] = (partsAfter.audio - partsBefore.audio) / cpu;
    r[key + "_output_share"] = (partsAfter.output - partsBefore.output) / cpu;
    r[key + "_rendered"] = static_cast<double>(rendered);
    r[key + "_repeated"] = static_cast<double>(counted(&CompositorStats::duplicatedFrames));
    r[key + "_skipped"] = static_cast<double>(counted(&CompositorStats::lateFramesSkipped));
    r[key + "_render_cpu_ms_per_frame"] = rendered > 0 ? render * 1000 / static_cast<double>(rendered) : -1;
    r[key + "_slots"] = wall * c.fps;
    for (const auto& o : stats)
        if (o.framesSent == 0) return -1;
    return cpu / wall;
}

/// The case's layers as an ffmpeg filter graph over input 0: the test-signal collection's over testsrc2;
/// or the sixteen stills over black, from inputs 2 on. The naive peer loops each picture from its one
/// decoded frame and scales it afresh every frame (as bench_render's naive still stacks do); the fair
/// one (`scaleOnce`) scales each picture once, all sixteen boxes being one size, and `overlay` holds
/// the finished still for every frame.
std::string collectionGraph(const LiveCase& c, bool scaleOnce = false) {
    if (!c.stills)
        return "[0:v]" + bench::testSignalLayers(c.width, c.height, c.canvas == CanvasID::vertical) + "[v]";
    const int uses = kStillLayers / kStillPictures;
    const auto [x0, y0, w0, h0] = stillBox(0, c.width, c.height);
    std::string graph = scaleOnce ? "[0:v]format=yuv420p[bg0];" : "[0:v]format=rgba[bg0];";
    for (int p = 0; p < kStillPictures; ++p) {
        graph += "[" + std::to_string(2 + p) + ":v]" +
                 (scaleOnce ? "scale=" + std::to_string(w0) + ":" + std::to_string(h0) +
                                  ":flags=bilinear,format=yuva420p"
                            : "loop=loop=-1:size=1,setpts=N/" + std::to_string(c.fps) + "/TB,format=rgba") +
                 ",split=" + std::to_string(uses);
        for (int k = 0; k < uses; ++k)
            graph += "[p" + std::to_string(p + k * kStillPictures) + "]";
        graph += ";";
    }
    for (int i = 0; i < kStillLayers; ++i) {
        const auto [x, y, w, h] = stillBox(i, c.width, c.height);
        const std::string n = std::to_string(i);
        const std::string place = "overlay=x=" + std::to_string(x) + ":y=" + std::to_string(y);
        if (scaleOnce)
            graph +=
                "[bg" + n + "][p" + n + "]" + place + ":eof_action=repeat[bg" + std::to_string(i + 1) + "];";
        else
            graph += "[p" + n + "]scale=" + std::to_string(w) + ":" + std::to_string(h) +
                     ":flags=bilinear[l" + n + "];[bg" + n + "][l" + n + "]" + place +
                     ":format=rgb:repeatlast=0:shortest=1[bg" + std::to_string(i + 1) + "];";
    }
    return graph + "[bg" + std::to_string(kStillLayers) + "]format=yuv420p[v]";
}

/// x264's slice threads in the session's encoder: one per usable core, four at most.
int x264Threads() {
    return std::clamp(usableCores(), 1, 4);
}

/// CPU seconds per streamed second of ffmpeg encoding once and sending to `destinations` streams;
/// with `compose`, ffmpeg also draws the collection's layers. Its x264 settings are the session's:
/// veryfast, zero latency with as many slice threads as the session's encoder, CBR with HRD, no B-frames, key
/// frames every two seconds.
double ffmpegCost(const LiveCase& c, int destinations, const std::string& key, bool compose = false,
                  bool scaleOnce = false) {
    const std::string rate = std::to_string(c.bitrateKbps) + "k";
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
                                     (c.stills ? "color=c=black:size=" : "testsrc2=size=") +
                                         std::to_string(c.width) + "x" + std::to_string(c.height) +
                                         ":rate=" + std::to_string(c.fps),
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     sessionSound,
                                     "-t",
                                     std::to_string(streamSeconds)};
    const auto encode = sessionEncodeOptions(rate, c.fps, x264Threads());
    argv.insert(argv.end(), encode.begin(), encode.end());
    argv.insert(argv.end(), {"-map", compose ? "[v]" : "0:v", "-map", "1:a"});
    if (compose) argv.insert(argv.begin() + 15, {"-filter_complex", collectionGraph(c, scaleOnce)});
    // The pictures as inputs 2 on, after the sound and before the output's options.
    if (c.stills) {
        if (stillPictures().empty()) return -1;
        for (auto file = stillPictures().rbegin(); file != stillPictures().rend(); ++file)
            argv.insert(argv.begin() + 15, {"-i", *file});
    }
    if (destinations == 1) {
        argv.insert(argv.end(), {"-f", "flv", url(key + "-0")});
    } else {
        std::string tee;
        for (int i = 0; i < destinations; ++i)
            tee += (i ? "|" : "") + std::string("[f=flv]") + url(key + "-" + std::to_string(i));
        argv.insert(argv.end(), {"-f", "tee", tee});
    }
    // A graph that cannot keep up takes several times the streamed seconds (sixteen stills: up to 11×).
    auto result = run(argv, std::chrono::seconds(static_cast<long>(streamSeconds * 15) + 120));
    std::smatch m;
    static const std::regex bench(R"(utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s)");
    if (result.exitCode != 0 || !std::regex_search(result.output, m, bench)) return -1;
    // A graph that cannot keep up streams its seconds over a longer run: its cost is per streamed second.
    const double cpu = std::stod(m[1]) + std::stod(m[2]), wall = std::stod(m[3]);
    results()[key + "_wall_over_streamed"] = wall / streamSeconds;
    return cpu / (wall > 1.25 * streamSeconds ? streamSeconds : wall);
}

void report(benchmark::State& state, const std::string& name, double cost) {
    if (cost < 0) {
        state.SkipWithError("streaming failed");
        return;
    }
    results()[name] = cost;
    state.counters["cpu_s_per_streamed_s"] = cost;
}

// --- The studio's own program beside ffmpeg drawing the same picture -------------------------------

/// Seconds each side of a same-picture case runs before its measured window starts: the program
/// starts, goes live and settles its caches; ffmpeg fills x264's first frames. `DIVEZUZ_BENCH_WARMUP`
/// changes it.
const double warmupSeconds = [] {
    const char* text = std::getenv("DIVEZUZ_BENCH_WARMUP");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : 6.0;
}();

/// The cores both sides of a same-picture case are pinned to, as taskset takes them:
/// `DIVEZUZ_BENCH_CORES`, else 0,1.
std::string pinnedCores() {
    const char* text = std::getenv("DIVEZUZ_BENCH_CORES");
    return text != nullptr && *text != '\0' ? text : "0,1";
}

/// How many cores a taskset list ("0,1", "2-5,7") names.
int coresIn(const std::string& list) {
    int count = 0;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        const auto dash = part.find('-');
        count +=
            dash == std::string::npos ? 1 : std::atoi(part.c_str() + dash + 1) - std::atoi(part.c_str()) + 1;
    }
    return std::max(count, 1);
}

/// The studio's headless program: `DIVEZUZ_BINARY`, else the one built with this bench.
std::string studioBinary() {
    const char* text = std::getenv("DIVEZUZ_BINARY");
    return text != nullptr && *text != '\0' ? text : DIVEZUZ_BINARY;
}

/// The last value of `key=` in a file ffmpeg's -progress writes.
double lastProgressValue(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file);
    double value = 0;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) value = std::atof(line.c_str() + key.size() + 1);
    return value;
}

/// Frames the program's canvas rendered and repeated so far, from the last line of its statistics log.
std::pair<double, double> canvasFrames(const std::filesystem::path& log, std::string_view canvas) {
    std::ifstream in(log);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"framesRendered\"") != std::string::npos) last = line;
    auto count = [&](const char* table) {
        const std::regex pattern(std::string("\"") + table + "\":\\{[^}]*\"" + std::string(canvas) +
                                 "\":([0-9]+)");
        std::smatch m;
        return std::regex_search(last, m, pattern) ? std::stod(m[1]) : 0.0;
    };
    return {count("framesRendered"), count("duplicatedFrames")};
}

/// One canvas of a same-picture case: the test-signal collection or the filter benchmark collection.
struct SamePictureCase {
    std::string key; ///< "720p30", "filters_1080p60"
    int width;
    int height;
    int fps;
    int bitrateKbps;
    CanvasID canvas;
    bool filters;
};

const SamePictureCase signal720{"720p30", 1280, 720, 30, 2500, CanvasID::landscape, false};
const SamePictureCase signal1080p60{"1080p60", 1920, 1080, 60, 6000, CanvasID::landscape, false};
const SamePictureCase signalVertical{"vertical", 1080, 1920, 30, 4000, CanvasID::vertical, false};
const SamePictureCase filters720{"filters_720p30", 1280, 720, 30, 2500, CanvasID::landscape, true};
const SamePictureCase filters1080p30{"filters_1080p30", 1920, 1080, 30, 6000, CanvasID::landscape, true};
const SamePictureCase filtersVertical{"filters_vertical", 1080, 1920, 30, 4000, CanvasID::vertical, true};
const SamePictureCase filters1080p60{"filters_1080p60", 1920, 1080, 60, 6000, CanvasID::landscape, true};

/// A process pinned to the case's cores, measured over the window after the warm-up: its CPU seconds,
/// the wall seconds between the two readings and its peak memory at the end.
struct Window {
    double cpu = -1;
    double wall = 0;
    double peakMB = -1;
};

/// A process to measure and what else its case counts, read once at each end of the window.
struct Measured {
    Process* process;
    std::function<void(bool end)> between;
};

/// The window of each process, all over the same seconds: processes started together meet the same
/// machine, whatever it does to them.
std::vector<Window> measureWindows(const std::vector<Measured>& runs) {
    std::this_thread::sleep_for(std::chrono::duration<double>(warmupSeconds));
    std::vector<double> cpuBefore;
    for (const auto& run : runs) {
        cpuBefore.push_back(processCPUSeconds(run.process->pid()));
        run.between(false);
    }
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(streamSeconds));
    std::vector<double> cpuAfter;
    for (const auto& run : runs)
        cpuAfter.push_back(processCPUSeconds(run.process->pid()));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    std::vector<Window> windows(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Window& w = windows[i];
        w.wall = wall;
        w.peakMB = peakResidentMB(runs[i].process->pid());
        runs[i].between(true);
        if (cpuBefore[i] >= 0 && cpuAfter[i] >= 0 && runs[i].process->running())
            w.cpu = cpuAfter[i] - cpuBefore[i];
    }
    return windows;
}

/// Says on stderr that `whose` run of the case failed, with its log; the cost of a failed run, -1.
double failedRun(const char* whose, const std::string& key, const std::filesystem::path& log) {
    std::ifstream out(log);
    std::fprintf(stderr, "%s run of %s failed:\n%s\n", whose, key.c_str(),
                 std::string((std::istreambuf_iterator<char>(out)), {}).c_str());
    return -1;
}

/// The studio's headless program streaming the case's collection to the local nginx, started at
/// construction.
class ProgramRun {
public:
    explicit ProgramRun(const SamePictureCase& c)
        : c_(c), dir_("divezuz-bench-live-program"), canvas_(toString(c.canvas)), log_(dir_ / "stats.jsonl") {
        const auto scenario = dir_ / "scenario.json";
        std::ofstream(scenario) << fmt::format(
            R"({{"duration": {}, "canvas": "{}", "filterBenchmark": {},
 "settings": {{"{}": {{"width": {}, "height": {}, "fps": {}, "bitrateKbps": {}}}}},
 "destinations": [{{"id": "bench", "platform": "custom", "server": "{}", "key": "{}"}}]}})",
            warmupSeconds + streamSeconds + 3, canvas_, c.filters ? "true" : "false", canvas_, c.width,
            c.height, c.fps, c.bitrateKbps, nginx().serverURL(false), "program_" + c.key);
        program_.emplace(std::vector<std::string>{"taskset", "-c", pinnedCores(), studioBinary(),
                                                  "--scenario", scenario.string(), "--stats-file",
                                                  log_.string()},
                         std::map<std::string, std::string>{}, dir_ / "program.log");
    }

    Measured measured() {
        return {&*program_, [this](bool end) { (end ? after_ : before_) = canvasFrames(log_, canvas_); }};
    }

    /// CPU seconds per second over `w`; negative when the run failed. Records its peak memory and, from
    /// its statistics log, the frames its canvas rendered and repeated over the window.
    double cost(const Window& w) {
        const auto exit = program_->wait(std::chrono::seconds(60));
        if (w.cpu < 0 || exit != 0) return failedRun("the program's", c_.key, dir_ / "program.log");
        auto& r = results();
        const std::string key = "program_" + c_.key;
        const double rendered = after_.first - before_.first, repeated = after_.second - before_.second;
        r[key + "_peak_mb"] = w.peakMB;
        r[key + "_rendered"] = rendered;
        r[key + "_repeated"] = repeated;
        r[key + "_rendered_share"] = rendered + repeated > 0 ? rendered / (rendered + repeated) : 0;
        return w.cpu / w.wall;
    }

private:
    const SamePictureCase& c_;
    TempDir dir_;
    std::string canvas_;
    std::filesystem::path log_;
    std::optional<Process> program_;
    std::pair<double, double> before_, after_;
};

/// ffmpeg drawing the same picture (SamePictureGraphs.h) and encoding it with the session's x264
/// settings and slice threads, on the same cores, to the same nginx, started at construction.
class PeerRun {
public:
    explicit PeerRun(const SamePictureCase& c)
        : c_(c), dir_("divezuz-bench-live-peer"), progress_(dir_ / "progress") {
        const std::string rate = std::to_string(c.bitrateKbps) + "k";
        const bool vertical = c.canvas == CanvasID::vertical;
        const std::string graph = c.filters ? bench::sameFilterCollection(c.width, c.height, c.fps, vertical)
                                            : bench::sameTestSignal(c.width, c.height, c.fps, vertical);
        const int threads = std::clamp(coresIn(pinnedCores()), 1, 4);
        std::vector<std::string> argv = {"taskset",      "-c",
                                         pinnedCores(),  "ffmpeg",
                                         "-hide_banner", "-nostats",
                                         "-v",           "error",
                                         "-progress",    progress_.string(),
                                         "-re",          "-f",
                                         "lavfi",        "-i",
                                         graph,          "-re",
                                         "-f",           "lavfi",
                                         "-i",           programSound,
                                         "-t",           std::to_string(warmupSeconds + streamSeconds + 30)};
        const auto encode = sessionEncodeOptions(rate, c.fps, threads);
        argv.insert(argv.end(), encode.begin(), encode.end());
        argv.insert(argv.end(), {"-map", "0:v", "-map", "1:a", "-f", "flv", url("peer_" + c.key)});
        peer_.emplace(std::move(argv), std::map<std::string, std::string>{}, dir_ / "ffmpeg.log");
    }

    Measured measured() {
        return {&*peer_, [this](bool end) {
                    (end ? framesAfter_ : framesBefore_) = lastProgressValue(progress_, "frame");
                }};
    }

    /// CPU seconds per streamed second over `w`; negative when the run failed. A graph that cannot keep
    /// pace streams fewer seconds than the window lasts: its cost counts per second it streamed.
    double cost(const Window& w) {
        peer_->stop(SIGINT);
        const double streamed = (framesAfter_ - framesBefore_) / c_.fps;
        if (w.cpu < 0 || streamed <= 0) return failedRun("ffmpeg's", c_.key, dir_ / "ffmpeg.log");
        auto& r = results();
        const std::string key = "peer_" + c_.key;
        r[key + "_peak_mb"] = w.peakMB;
        r[key + "_wall_over_streamed"] = w.wall / streamed;
        return w.cpu / std::min(w.wall, streamed);
    }

private:
    const SamePictureCase& c_;
    TempDir dir_;
    std::filesystem::path progress_;
    std::optional<Process> peer_;
    double framesBefore_ = 0, framesAfter_ = 0;
};

/// CPU seconds per second of the studio's headless program on the case, alone on its cores.
double programCost(const SamePictureCase& c) {
    ProgramRun run(c);
    return run.cost(measureWindows({run.measured()})[0]);
}

/// CPU seconds per streamed second of the same picture's ffmpeg, alone on its cores.
double samePicturePeerCost(const SamePictureCase& c) {
    PeerRun run(c);
    return run.cost(measureWindows({run.measured()})[0]);
}

/// Both sides at once on the same cores, over the same window: ours' cost and ffmpeg's.
std::pair<double, double> togetherCosts(const SamePictureCase& c) {
    ProgramRun ours(c);
    PeerRun peer(c);
    const auto windows = measureWindows({ours.measured(), peer.measured()});
    // ffmpeg runs until stopped: stopped first, it does not share the cores while the program ends.
    const double p = peer.cost(windows[1]);
    return {ours.cost(windows[0]), p};
}

/// How many rounds of a same-picture case run, each ours and ffmpeg's: `DIVEZUZ_BENCH_ROUNDS`, else
/// one, whose ffmpeg side runs in the peer's own case. Over several rounds the case's ratio is the median
/// of the rounds' ratios: on a shared or virtual machine a whole process's cost drifts by a tenth from one
/// minute to the next, and a round's two sides, a minute apart, meet much the same drift.
int samePictureRounds() {
    const char* text = std::getenv("DIVEZUZ_BENCH_ROUNDS");
    return text != nullptr ? std::max(std::atoi(text), 1) : 1;
}

/// Whether each round runs both sides at once on the same cores (`DIVEZUZ_BENCH_TOGETHER=1`): on this
/// kind of machine the cores' speed moves by a fifth between minutes, the same for whatever runs on
/// them at the time, so the two sides' ratio holds to a few hundredths where one after the other it
/// does not. Meant for the test signal, which leaves the cores mostly idle; two filter collections
/// would crowd each other.
bool samePictureTogether() {
    const char* text = std::getenv("DIVEZUZ_BENCH_TOGETHER");
    return text != nullptr && std::string_view(text) != "0";
}

/// Whether the program's case measures ffmpeg's side too, leaving the peer's case to report it.
bool bothSidesInProgramCase() {
    return samePictureRounds() > 1 || samePictureTogether();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Both sides of a case for `rounds` rounds, one after the other or together: the medians of each side's
/// cost, the median of the rounds' ratios, the highest peak memory of each side and the frames ours rendered
/// and repeated over all the windows; negative when a run failed.
double samePictureRoundsCost(const SamePictureCase& c, int rounds) {
    auto& r = results();
    const std::string ours = "program_" + c.key, peer = "peer_" + c.key;
    std::vector<double> oursCosts, peerCosts, ratios;
    double oursPeak = 0, peerPeak = 0, wallOverStreamed = 0, rendered = 0, repeated = 0;
    for (int round = 0; round < rounds; ++round) {
        // The sides take turns at going first, so that a machine slowing or speeding up over the rounds
        // weighs on neither side alone.
        double o = -1, p = -1;
        if (samePictureTogether()) {
            std::tie(o, p) = togetherCosts(c);
        } else if (round % 2 == 0) {
            o = programCost(c);
            if (o >= 0) p = samePicturePeerCost(c);
        } else {
            p = samePicturePeerCost(c);
            if (p >= 0) o = programCost(c);
        }
        if (o < 0 || p < 0) return -1;
        oursCosts.push_back(o);
        peerCosts.push_back(p);
        ratios.push_back(o / p);
        oursPeak = std::max(oursPeak, r[ours + "_peak_mb"]);
        peerPeak = std::max(peerPeak, r[peer + "_peak_mb"]);
        wallOverStreamed = std::max(wallOverStreamed, r[peer + "_wall_over_streamed"]);
        rendered += r[ours + "_rendered"];
        repeated += r[ours + "_repeated"];
        std::fprintf(stderr, "%s round %d: ours %.4f, ffmpeg %.4f CPU-s/s, ratio %.3f\n", c.key.c_str(),
                     round + 1, o, p, o / p);
    }
    r[ours + "_peak_mb"] = oursPeak;
    r[peer + "_peak_mb"] = peerPeak;
    r[peer + "_wall_over_streamed"] = wallOverStreamed;
    r[ours + "_rendered"] = rendered;
    r[ours + "_repeated"] = repeated;
    r[ours + "_rendered_share"] = rendered + repeated > 0 ? rendered / (rendered + repeated) : 0;
    r[peer] = median(peerCosts);
    r["rounds_ratio_" + c.key] = median(ratios);
    return median(oursCosts);
}

void programCase(benchmark::State& state, const SamePictureCase& c) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    const int rounds = samePictureRounds();
    for (auto _ : state)
        report(state, "program_" + c.key,
               bothSidesInProgramCase() ? samePictureRoundsCost(c, rounds) : programCost(c));
    auto& r = results();
    const std::string key = "program_" + c.key;
    if (!r.contains(key + "_rendered")) return;
    state.counters["frames_rendered"] = r[key + "_rendered"];
    state.counters["frames_repeated"] = r[key + "_repeated"];
    state.counters["rendered_share"] = r[key + "_rendered_share"];
    state.counters["peak_mb"] = r[key + "_peak_mb"];
}

void samePicturePeerCase(benchmark::State& state, const SamePictureCase& c) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state) {
        if (!bothSidesInProgramCase())
            report(state, "peer_" + c.key, samePicturePeerCost(c));
        else if (results().contains("peer_" + c.key))
            report(state, "peer_" + c.key, results()["peer_" + c.key]);
        else
            state.SkipWithError("the rounds with the program failed");
    }
    auto& r = results();
    const std::string key = "peer_" + c.key;
    if (!r.contains(key + "_peak_mb")) return;
    state.counters["peak_mb"] = r[key + "_peak_mb"];
    state.counters["wall_over_streamed"] = r[key + "_wall_over_streamed"];
}

void sessionCase(benchmark::State& state, const LiveCase& c, int destinations, const std::string& key) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        report(state, key, sessionCost(c, destinations, key));
    auto& r = results();
    if (!r.contains(key + "_rendered")) return;
    state.counters["frames_rendered"] = r[key + "_rendered"];
    state.counters["frames_repeated"] = r[key + "_repeated"];
    state.counters["frames_skipped"] = r[key + "_skipped"];
    state.counters["slots"] = r[key + "_slots"];
    state.counters["render_cpu_ms_per_frame"] = r[key + "_render_cpu_ms_per_frame"];
    for (const char* part : {"render", "encode", "audio", "output"})
        state.counters[std::string(part) + "_share"] = r[key + "_" + part + "_share"];
}
void ffmpegCase(benchmark::State& state, const LiveCase& c, int destinations, const std::string& key,
                bool compose, bool scaleOnce = false) {
    if (!nginx().ok()) return state.SkipWithError("nginx did not start");
    for (auto _ : state)
        report(state, key, ffmpegCost(c, destinations, key, compose, scaleOnce));
    if (results().contains(key + "_wall_over_streamed"))
        state.counters["wall_over_streamed"] = results()[key + "_wall_over_streamed"];
}

// bench_window_live runs these two by name.
void BM_SessionOneDestination(benchmark::State& state) {
    sessionCase(state, hd720, 1, "session720");
}
void BM_FFmpegOneDestination(benchmark::State& state) {
    ffmpegCase(state, hd720, 1, "ffmpeg720", false);
}
void BM_FFmpegComposing720p30(benchmark::State& state) {
    ffmpegCase(state, hd720, 1, "compose720", true);
}
void BM_Session1080p60OneDestination(benchmark::State& state) {
    sessionCase(state, hd1080, 1, "session1080");
}
void BM_FFmpegComposing1080p60(benchmark::State& state) {
    ffmpegCase(state, hd1080, 1, "compose1080", true);
}
void BM_SessionVerticalOneDestination(benchmark::State& state) {
    sessionCase(state, vertical1080, 1, "sessionv");
}
void BM_FFmpegComposingVertical(benchmark::State& state) {
    ffmpegCase(state, vertical1080, 1, "composev", true);
}
void BM_SessionSixteenStills(benchmark::State& state) {
    sessionCase(state, stills1080, 1, "session16");
}
void BM_FFmpegComposingSixteenStills(benchmark::State& state) {
    ffmpegCase(state, stills1080, 1, "compose16", true);
}
void BM_FFmpegComposingSixteenStillsScaledOnce(benchmark::State& state) {
    ffmpegCase(state, stills1080, 1, "compose16fair", true, true);
}
void BM_Program720p30SamePicture(benchmark::State& state) {
    programCase(state, signal720);
}
void BM_FFmpeg720p30SamePicture(benchmark::State& state) {
    samePicturePeerCase(state, signal720);
}
void BM_Program1080p60SamePicture(benchmark::State& state) {
    programCase(state, signal1080p60);
}
void BM_FFmpeg1080p60SamePicture(benchmark::State& state) {
    samePicturePeerCase(state, signal1080p60);
}
void BM_ProgramVerticalSamePicture(benchmark::State& state) {
    programCase(state, signalVertical);
}
void BM_FFmpegVerticalSamePicture(benchmark::State& state) {
    samePicturePeerCase(state, signalVertical);
}
void BM_ProgramFilters720p30SamePicture(benchmark::State& state) {
    programCase(state, filters720);
}
void BM_FFmpegFilters720p30SamePicture(benchmark::State& state) {
    samePicturePeerCase(state, filters720);
}
void BM_ProgramFilters1080p30SamePicture(benchmark::State& state) {
    programCase(state, filters1080p30);
}
void BM_FFmpegFilters1080p30SamePicture(benchmark::State& state) {
    samePicturePeerCase(state, filters1080p30);
}
void BM_ProgramFiltersVerticalSamePicture(benchmark::State& state) {
    programCase(state, filtersVertical);
}
void BM_FFmpegFiltersVerticalSamePicture(benchmark::State& state) {
    samePicturePeerCase(state, filtersVertical);
}
void BM_ProgramFilters1080p60SamePicture(benchmark::State& state) {
    programCase(state, filters1080p60);
}
void BM_FFmpegFilters1080p60SamePicture(benchmark::State& state) {
    samePicturePeerCase(state, filters1080p60);
}
void BM_Session720p30ThreeDestinations(benchmark::State& state) {
    sessionCase(state, hd720, 3, "session720x3");
}
void BM_FFmpeg720p30TeeThreeDestinations(benchmark::State& state) {
    ffmpegCase(state, hd720, 3, "ffmpeg720x3", false);
}
/// Session cost over ffmpeg cost in the same run (below 1: the session is cheaper).
void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    auto& r = results();
    auto ratio = [&](const std::string& counter, const std::string& ours, const std::string& peer) {
        if (r.contains(ours) && r.contains(peer)) state.counters[counter] = r[ours] / r[peer];
    };
    // Naive peers: ffmpeg's testsrc2, which changes over most of the frame every frame, where our test
    // picture moves a block and a label; the sixteen stills scaled afresh every frame.
    ratio("ratio_720p30_testsrc2_naive_peer", "session720", "compose720");
    ratio("ratio_1080p60_testsrc2_naive_peer", "session1080", "compose1080");
    ratio("ratio_1080x1920p30_testsrc2_naive_peer", "sessionv", "composev");
    ratio("ratio_720p30_bare_testsrc2_naive_peer", "session720", "ffmpeg720");
    ratio("ratio_16stills_1080p30_naive_peer", "session16", "compose16");
    // Fair peers: the same picture, stills made once at their shown size.
    ratio("ratio_16stills_1080p30_fair_peer", "session16", "compose16fair");
    ratio("ratio_720p30_three", "session720x3", "ffmpeg720x3");
    // The studio's own program against ffmpeg drawing the same picture, both pinned to the same cores.
    for (const auto* c : {&signal1080p60, &signal720, &signalVertical, &filters720, &filters1080p30,
                          &filtersVertical, &filters1080p60}) {
        if (r.contains("rounds_ratio_" + c->key))
            state.counters["ratio_" + c->key + "_same_picture"] = r["rounds_ratio_" + c->key];
        else
            ratio(("ratio_" + c->key + "_same_picture").c_str(), "program_" + c->key, "peer_" + c->key);
        ratio(("peak_memory_ratio_" + c->key + "_same_picture").c_str(), "program_" + c->key + "_peak_mb",
              "peer_" + c->key + "_peak_mb");
    }
    if (r.contains("program_filters_1080p60_rendered_share"))
        state.counters["filters_1080p60_rendered_share"] = r["program_filters_1080p60_rendered_share"];
    ratio("session_three_over_one", "session720x3", "session720");
}

BENCHMARK(BM_SessionOneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegOneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegComposing720p30)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Session1080p60OneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegComposing1080p60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SessionVerticalOneDestination)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegComposingVertical)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SessionSixteenStills)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegComposingSixteenStills)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegComposingSixteenStillsScaledOnce)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Program720p30SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpeg720p30SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Program1080p60SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpeg1080p60SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramVerticalSamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegVerticalSamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramFilters720p30SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegFilters720p30SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramFilters1080p30SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegFilters1080p30SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramFiltersVerticalSamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegFiltersVerticalSamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramFilters1080p60SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegFilters1080p60SamePicture)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Session720p30ThreeDestinations)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpeg720p30TeeThreeDestinations)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Ratios)->Iterations(1);

} // namespace
} // namespace divezuz
