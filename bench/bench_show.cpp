// A real show, live: the gaming show a new user builds on a machine without a GPU, run by the studio's
// own headless program (`divezuz --scenario`) on a scene collection document the bench writes as the
// studio stores one:
// - a window capture of a game: an X client of the bench's own (moving_game) whose 1920 × 1080 window
//   redraws every pixel every frame at 30 fps, full screen on an Xvfb of that size the bench starts
//   beside a PipeWire sound server of its own, as a desktop has;
// - two local pages: alerts (a coloured box and a short beep every 3 s) and chat (a line a second);
// - a 20 s clip made by ffmpeg at the start (testsrc2 and a tone), looping as picture-in-picture;
// - a text with the date;
// - a second scene, "BRB": a colour, the clip large and a line of text; the show switches between the two
//   every DIVEZUZ_BENCH_SWITCH_SECONDS (10) while live, through a stinger: a 1.5 s VP9 clip with alpha,
//   made by the bench, whose frames carry their numbers (see NumberedStinger).
// It goes live for DIVEZUZ_BENCH_SECONDS (60) to two destinations of a local nginx, one over RTMP and
// one over RTMPS, while recording, with a 30 s replay buffer: at 1080p30 pinned to DIVEZUZ_BENCH_CORES
// (taskset's list, 0,1,2 by default), and at 720p30 on the first two of those cores. Every process the
// bench starts (the X server, the game, the sound server, nginx, ffmpeg) runs on those cores too. Each
// case reports:
// - `show_<case>_delivered_share`: the smallest, over the two servers' received streams and the
//   recording, of the distinct frames in it over 30 × the seconds it was live. A server's stream is
//   live from the second group of pictures on: an output of an encode that has just started holds its
//   first group (2 s) back, so the servers are live that much less than the recording;
// - `show_<case>_switch_delivered_share`: the same over the seconds around the switches only, from 1 s
//   before to 3 s after each (where each receiver's copy shows the stinger's frame 0 due), over 30 × 4 s
//   a switch;
// - `show_stinger_repeated_share`: the recorded frames inside the stinger's showings that repeat the
//   clip frame of the one before, over the clip's frames (45 a switch);
// - `show_<case>_over_encode_floor`: the program's CPU seconds per second over the encode floor's: ffmpeg
//   encoding the show's own recording, decoded beforehand to raw frames and samples, with the session's
//   x264 settings and slice threads, pinned to the same cores, right after the show in the same run.
//   The program counts with the processes it starts (WebKit's page processes), since the show pays
//   for them; `program_only_cpu_s_per_s` leaves them out;
// - `show_<case>_canvas_over_conversion` where the canvas is the game's size: the canvas threads' CPU
//   per frame while the game's scene is on (between switches, stingers left out) over libswscale
//   converting the game's own frames from BGRA to NV12 on one core, in the same run;
//   `..._all_scenes_canvas_over_conversion` over the whole CPU window;
// - the program's peak memory and its page processes' together, and the encode floor's ffmpeg's;
// - CPU-ms per frame of the canvas (per frame it rendered) and of each source (per 1/30 s), from the
//   program's threads by name and its page processes, over a window that starts DIVEZUZ_BENCH_WARMUP
//   seconds (6) after going live and ends 2 s before the end.
// Built with the other benchmarks, never run by CTest: run it alone on a quiet machine, e.g.
//   DIVEZUZ_BENCH_CORES=2,3,4 build/bench/bench_show
// or, to iterate, one case: build/bench/bench_show --benchmark_filter=1080
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"
#include "VavirAzozuzOda/tests/LayoutBoxes.h"
#include "bench/GamePattern.h"
#include "bench/NumberedStinger.h"
#include "bench/ProcessCounters.h"
#include "bench/RecordedSession.h"
#include "bench/SessionEncodeOptions.h"
#include "bench/SwitchedRecording.h"
#include "bench/SwscaleConversion.h"
#include "platform/x11/X11ShareableContent.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace divezuz {
namespace {

using namespace divezuz::testing;

double secondsFromEnvironment(const char* name, double fallback) {
    const char* text = std::getenv(name);
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : fallback;
}

/// Seconds each case stays live.
const double liveSeconds = secondsFromEnvironment("DIVEZUZ_BENCH_SECONDS", 60);
/// The first group of pictures of a new encode, which each output holds back: the session's key-frame
/// interval.
constexpr double warmUpGroupSeconds = 2;
/// Seconds after going live before the CPU window opens: pages, the clip and the encoder settle.
const double warmupSeconds = secondsFromEnvironment("DIVEZUZ_BENCH_WARMUP", 6);

/// The cores of a taskset list ("0,1,2", "2-5,7"), in order.
std::vector<int> coresOf(const std::string& list) {
    std::vector<int> cores;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        if (part.empty()) continue;
        const auto dash = part.find('-');
        const int first = std::atoi(part.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        for (int core = first; core <= last; ++core)
            cores.push_back(core);
    }
    return cores;
}

/// The first `count` cores of DIVEZUZ_BENCH_CORES (0,1,2 by default), all of them for 0, as taskset
/// takes them.
std::string pinnedCores(std::size_t count) {
    const char* text = std::getenv("DIVEZUZ_BENCH_CORES");
    auto cores = coresOf(text != nullptr && *text != '\0' ? text : "0,1,2");
    if (count > 0 && cores.size() > count) cores.resize(count);
    std::string list;
    for (int core : cores)
        list += (list.empty() ? "" : ",") + std::to_string(core);
    return list;
}

/// The studio's headless program: `DIVEZUZ_BINARY`, else the one built with this bench.
std::string studioBinary() {
    const char* text = std::getenv("DIVEZUZ_BINARY");
    return text != nullptr && *text != '\0' ? text : DIVEZUZ_BINARY;
}

/// The game's window: its size, the canvas's at 1080p, so that it is drawn at its own size there; its
/// rate; and its title and class, by which the capture finds it.
constexpr int kGameWidth = 1920, kGameHeight = 1080, kGameFps = 30;
constexpr const char* kGameTitle = "Moving game";
constexpr const char* kGameClass = "MovingGame";

/// The moving game: `DIVEZUZ_GAME`, else the one built with this bench.
std::string gameBinary() {
    const char* text = std::getenv("DIVEZUZ_GAME");
    return text != nullptr && *text != '\0' ? text : DIVEZUZ_GAME;
}

/// Seconds between scene switches while live.
const double switchSeconds = secondsFromEnvironment("DIVEZUZ_BENCH_SWITCH_SECONDS", 10);

/// Seconds after going live of each switch: every switchSeconds, each with the 1 s before it and the 3 s
/// after it inside the live time and clear of its last second.
std::vector<double> switchTimes() {
    std::vector<double> times;
    for (double at = switchSeconds; at + 4 <= liveSeconds; at += switchSeconds)
        times.push_back(at);
    return times;
}

/// Pins the calling thread, and so every process it starts from now on, to the bench's cores.
void pinToBenchCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : coresOf(pinnedCores(0)))
        CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

const char* const alertsPage = R"html(<!doctype html>
<html><body style="margin:0">
<div id="box" style="display:none;width:560px;height:200px;margin:40px auto;border-radius:24px;
  color:white;font:bold 56px sans-serif;text-align:center;line-height:200px">New follower!</div>
<script>
const colours = ["#e91e63", "#3f51b5", "#4caf50", "#ff9800"];
const audio = new AudioContext();
let shown = 0;
function beep() {
  const tone = audio.createOscillator(), level = audio.createGain();
  tone.frequency.value = 880;
  level.gain.value = 0.4;
  tone.connect(level).connect(audio.destination);
  tone.start();
  tone.stop(audio.currentTime + 0.2);
}
setInterval(() => {
  const box = document.getElementById("box");
  box.style.background = colours[shown++ % colours.length];
  box.style.display = "block";
  beep();
  setTimeout(() => { box.style.display = "none"; }, 1500);
}, 3000);
</script></body></html>
)html";

const char* const chatPage = R"html(<!doctype html>
<html><body style="margin:0;font:28px sans-serif;color:white">
<div id="chat" style="position:absolute;bottom:0;left:0;right:0;padding:12px;background:rgba(0,0,0,0.5)"></div>
<script>
const names = ["ada", "brook", "cyd", "dev", "eli", "fox"];
let line = 0;
setInterval(() => {
  const chat = document.getElementById("chat");
  const row = document.createElement("div");
  row.textContent = names[line % names.length] + ": message " + (++line);
  chat.appendChild(row);
  while (chat.children.length > 14) chat.removeChild(chat.firstChild);
}, 1000);
</script></body></html>
)html";

std::string tail(const std::filesystem::path& file, std::size_t bytes = 3000) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.substr(text.size() > bytes ? text.size() - bytes : 0);
}

/// The user's desktop and the show's files, made once: Xvfb with the moving game, the two pages, the
/// clip, the stinger and the scene collection document.
class Desktop {
public:
    Desktop() : dir_("divezuz-bench-show"), xvfb_(kGameWidth, kGameHeight) {
        if (!xvfb_.running()) {
            error_ = "Xvfb did not start";
            return;
        }
        // A desktop has a sound server: without one, the window's sound capture keeps trying to reach it.
        if (!sound_.ok()) {
            error_ = "the sound server did not start: " + sound_.error();
            return;
        }
        // The studio's capture and its pages find the X server here, as on a desktop.
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        game_ = std::make_unique<Process>(
            std::vector<std::string>{gameBinary(), std::to_string(kGameWidth), std::to_string(kGameHeight),
                                     std::to_string(kGameFps), kGameTitle, kGameClass},
            std::map<std::string, std::string>{}, dir_ / "game.log");
        if (!waitForGame()) {
            error_ = "the game's window did not show: " + tail(dir_ / "game.log");
            return;
        }
        writeFile(dir_ / "alerts.html", alertsPage);
        writeFile(dir_ / "chat.html", chatPage);
        const auto clip = dir_ / "clip.mp4";
        auto made = run({"ffmpeg",   "-hide_banner",
                         "-v",       "error",
                         "-f",       "lavfi",
                         "-i",       "testsrc2=size=1280x720:rate=30",
                         "-f",       "lavfi",
                         "-i",       "sine=frequency=330:sample_rate=48000",
                         "-t",       "20",
                         "-c:v",     "libx264",
                         "-preset",  "veryfast",
                         "-g",       "60",
                         "-pix_fmt", "yuv420p",
                         "-c:a",     "aac",
                         "-ac",      "2",
                         "-y",       clip.string()},
                        std::chrono::seconds(300));
        if (made.exitCode != 0) {
            error_ = "ffmpeg could not make the clip: " + made.output;
            return;
        }
        const auto stinger = dir_ / "stinger.webm";
        if (auto failed = bench::NumberedStinger::make(stinger)) {
            error_ = "ffmpeg could not make the stinger: " + *failed;
            return;
        }
        writeFile(collection(), *writeSceneCollection(show(clip, stinger)));
    }

    const std::string& error() const { return error_; }
    /// What the program needs to find the desktop's sound server.
    const std::map<std::string, std::string>& soundEnvironment() const { return sound_.env(); }
    std::filesystem::path collection() const { return dir_ / "show.json"; }
    pid_t game() const { return game_ ? game_->pid() : 0; }

private:
    bool waitForGame() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && game_->running()) {
            if (auto content = X11ShareableContent::read())
                for (const auto& window : content->windows)
                    if (window.title == kGameTitle) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    /// Two scenes. "Gaming", bottom to top: the game full screen, the clip in a corner, the chat beside,
    /// the alerts above and the date at the bottom. "BRB": a colour, the clip large and a line of text.
    /// Scenes change through the stinger.
    SceneCollection show(const std::filesystem::path& clip, const std::filesystem::path& stinger) const {
        SceneCollection collection;
        StudioScene scene{Uuid::random(), "Gaming", {}, false, {}};
        auto add = [&](StudioScene& into, SourceDescriptor source, const ItemLayout& layout) {
            into.items.emplace_back(Uuid::random(), source.id, layout, layout);
            collection.sources.push_back(std::move(source));
        };
        SourceDescriptor game(Uuid::random(), "Game", SourceKind::window);
        game.bundleID = kGameClass;
        game.deviceID = kGameTitle;
        add(scene, std::move(game), box(0, 0, 1, 1));

        SourceDescriptor loop(Uuid::random(), "Highlights", SourceKind::mediaFile, std::nullopt,
                              clip.string());
        loop.loop = true;
        const Uuid loopID = loop.id;
        add(scene, std::move(loop), box(0.02, 0.64, 0.32, 0.32, BoundsType::fit));

        auto page = [&](const char* name, const char* file, int width, int height) {
            SourceDescriptor source(Uuid::random(), name, SourceKind::browser);
            BrowserSettings settings("https://", width, height, 30);
            settings.localFile = FileRef((dir_ / file).string());
            source.browser = settings;
            return source;
        };
        add(scene, page("Chat", "chat.html", 480, 720), box(0.74, 0.08, 0.24, 0.62, BoundsType::fit));
        add(scene, page("Alerts", "alerts.html", 800, 300), box(0.29, 0.03, 0.42, 0.26, BoundsType::fit));

        char date[64];
        const std::time_t now = std::time(nullptr);
        std::strftime(date, sizeof date, "%A %-d %B %Y", std::localtime(&now));
        add(scene,
            SourceDescriptor(Uuid::random(), "Date", SourceKind::text, std::nullopt, std::nullopt,
                             TextStyle(date, 44, "#FFFFFF", "#000000A0")),
            box(0.62, 0.88, 0.36, 0.08, BoundsType::fit));

        // The clip plays on in the pause, so that its frames differ one from the next there too.
        StudioScene brb{Uuid::random(), "BRB", {}, false, {}};
        add(brb, SourceDescriptor(Uuid::random(), "Pause colour", SourceKind::color, "#203050"),
            box(0, 0, 1, 1));
        const ItemLayout large = box(0.2, 0.12, 0.6, 0.6, BoundsType::fit);
        brb.items.emplace_back(Uuid::random(), loopID, large, large);
        add(brb,
            SourceDescriptor(Uuid::random(), "Pause text", SourceKind::text, std::nullopt, std::nullopt,
                             TextStyle("Be right back", 72, "#FFFFFF")),
            box(0.3, 0.78, 0.4, 0.12, BoundsType::fit));

        TransitionSpec sting;
        sting.kind = TransitionKind::stinger;
        sting.stinger = FileRef(stinger.string());
        sting.stingerCutMs = 500;
        collection.transitions.current = sting;
        collection.activeSceneID = scene.id;
        collection.scenes.push_back(std::move(scene));
        collection.scenes.push_back(std::move(brb));
        return collection;
    }

    TempDir dir_;
    XvfbServer xvfb_;
    PipeWireServer sound_;
    std::unique_ptr<Process> game_;
    std::string error_;
};

Desktop& desktop() {
    // Before the desktop starts anything, so that all it starts runs there too.
    static const bool pinned = [] {
        pinToBenchCores();
        return true;
    }();
    (void)pinned;
    static Desktop made;
    return made;
}

/// One case: the canvas, the encode and how many of the listed cores it runs on (0: all).
struct ShowCase {
    std::string key; ///< "1080p30"
    int width;
    int height;
    int fps;
    int bitrateKbps;
    std::size_t cores;
};

const ShowCase show1080{"1080p30", 1920, 1080, 30, 6000, 0};
const ShowCase show720{"720p30", 1280, 720, 30, 2500, 2};

/// The program's threads by what they do; the kernel keeps the first 15 characters of a name.
const std::map<std::string, std::vector<std::string_view>>& threadGroups() {
    static const std::map<std::string, std::vector<std::string_view>> groups{
        // The canvas threads, the CPU renderer's band workers and llvmpipe's rasterisers.
        {"canvas", {"r.c.", "d.image.band", "llvmpipe"}},
        {"window_capture", {"screen."}},
        {"media_loop", {"r.m."}},
        // The pages' own threads in the program; their processes are counted beside.
        {"pages_in_program", {"browser-"}},
        // x264's slice threads start on the encoder's queue and carry its name.
        {"encode", {"encoder.submit"}},
    };
    return groups;
}

/// What is read at each end of the CPU window.
struct Reading {
    std::chrono::steady_clock::time_point at;
    double program = -1; ///< the program's own threads
    double pages = 0;    ///< its descendants: WebKit's processes
    double main = 0;     ///< the main thread, where pages are drawn and snapshots taken
    std::map<std::string, double> groups;
    std::map<std::string, double> threads; ///< by thread name, summed
};

Reading readCounters(pid_t pid) {
    Reading r;
    r.at = std::chrono::steady_clock::now();
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    r.program = bench::processCPUSeconds(pid);
    for (pid_t child : bench::descendantsOf(pid))
        r.pages += std::max(bench::processCPUSeconds(child), 0.0);
    r.main = std::max(bench::statCPUSeconds(tasks / std::to_string(pid) / "stat"), 0.0);
    for (const auto& [group, prefixes] : threadGroups())
        for (auto prefix : prefixes)
            r.groups[group] += bench::threadCPUSeconds(tasks, {prefix});
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        r.threads[name] += std::max(bench::statCPUSeconds(task.path() / "stat"), 0.0);
    }
    return r;
}

/// A statistics line's time and the frames the canvas had rendered by then.
struct CanvasCount {
    double t = 0;
    double rendered = 0;
};

/// Every statistics line's canvas count, in order.
std::vector<CanvasCount> canvasCounts(const std::filesystem::path& log) {
    static const std::regex time(R"re("t":([0-9.eE+-]+))re");
    static const std::regex rendered(R"re("framesRendered":\{[^}]*"landscape":([0-9]+))re");
    std::vector<CanvasCount> counts;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch t, r;
        if (std::regex_search(line, t, time) && std::regex_search(line, r, rendered))
            counts.push_back({std::stod(t[1]), std::stod(r[1])});
    }
    return counts;
}

/// The frames the canvas had rendered `t` seconds after going live, between the lines around it.
double renderedBy(const std::vector<CanvasCount>& counts, double t) {
    auto after = std::find_if(counts.begin(), counts.end(), [&](const CanvasCount& c) { return c.t >= t; });
    if (after == counts.begin()) return counts.empty() ? 0 : counts.front().rendered;
    if (after == counts.end()) return counts.back().rendered;
    const CanvasCount& before = *(after - 1);
    return before.rendered + (after->rendered - before.rendered) * (t - before.t) / (after->t - before.t);
}

/// The seconds after going live, within [from, to], over which the game's scene is on with no stinger
/// over it: from the start, and from a while after each switch back to it, to shortly before the next.
std::vector<std::pair<double, double>> gameSpans(double from, double to) {
    constexpr double stingerAndMargin = 1.5 + 1, beforeSwitch = 0.5;
    std::vector<std::pair<double, double>> spans;
    const auto times = switchTimes();
    double start = from;
    for (std::size_t i = 0; i <= times.size(); ++i) {
        const bool toPause = i % 2 == 0; // switches alternate: to "BRB", back to "Gaming"
        if (toPause) {
            const double end = std::min(i < times.size() ? times[i] - beforeSwitch : to, to);
            if (end > start) spans.emplace_back(start, end);
        } else if (i < times.size()) {
            start = std::max(times[i] + stingerAndMargin, from);
        }
    }
    return spans;
}

bool logHas(const std::filesystem::path& log, const std::string& text) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

/// The files of the recording folder, oldest first (a split recording has several).
std::vector<std::filesystem::path> recordedFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.file_size() > 0) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

/// What the encode floor cost: CPU seconds per second of the picture (negative when it failed), and
/// ffmpeg's peak memory.
struct Floor {
    double cpu = -1;
    double peakMB = -1;
};

/// The encode floor: ffmpeg encoding `recording`, decoded beforehand to raw pictures and samples, with
/// the session's x264 settings and as many slice threads as the program's encoder (one per core, four
/// at most), paced in real time and pinned to `cores`.
Floor encodeFloor(const ShowCase& c, const std::filesystem::path& recording, const std::string& cores,
                  const std::filesystem::path& dir) {
    const auto pictures = dir / "floor.yuv", sound = dir / "floor.pcm";
    auto decoded = run({"ffmpeg", "-hide_banner",    "-v",   "error",    "-i",       recording.string(),
                        "-map",   "0:v:0",           "-f",   "rawvideo", "-pix_fmt", "yuv420p",
                        "-y",     pictures.string(), "-map", "0:a:0",    "-f",       "s16le",
                        "-ar",    "48000",           "-ac",  "2",        "-y",       sound.string()},
                       std::chrono::seconds(600));
    std::error_code ec;
    const double frameBytes = 1.5 * c.width * c.height;
    const double seconds = static_cast<double>(std::filesystem::file_size(pictures, ec)) / frameBytes / c.fps;
    if (decoded.exitCode != 0 || ec || seconds <= 0) {
        std::fprintf(stderr, "decoding the recording failed: %s\n", decoded.output.c_str());
        return {};
    }
    const int threads = std::clamp(static_cast<int>(coresOf(cores).size()), 1, 4);
    const std::string size = fmt::format("{}x{}", c.width, c.height);
    std::vector<std::string> argv = {"taskset",      "-c",       cores,       "ffmpeg",
                                     "-hide_banner", "-nostats", "-benchmark"};
    // Both paced in real time, as the live show had to keep up.
    argv.insert(argv.end(), {"-re", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r",
                             std::to_string(c.fps), "-i", pictures.string()});
    argv.insert(argv.end(), {"-re", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", sound.string()});
    const auto encode = bench::sessionEncodeOptions(std::to_string(c.bitrateKbps) + "k", c.fps, threads);
    argv.insert(argv.end(), encode.begin(), encode.end());
    argv.insert(argv.end(), {"-map", "0:v", "-map", "1:a", "-f", "null", "-"});
    auto result = run(argv, std::chrono::seconds(static_cast<long>(seconds * 10) + 120));
    std::filesystem::remove(pictures, ec);
    std::smatch m;
    static const std::regex bench(R"(utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s)");
    if (result.exitCode != 0 || !std::regex_search(result.output, m, bench)) {
        std::fprintf(stderr, "the encode floor failed: %s\n", result.output.c_str());
        return {};
    }
    // Per second of the picture: one that cannot keep pace takes longer and still costs what it costs.
    Floor floor{(std::stod(m[1]) + std::stod(m[2])) / seconds};
    static const std::regex memory(R"(maxrss=([0-9]+)kB)");
    if (std::regex_search(result.output, m, memory)) floor.peakMB = std::stod(m[1]) / 1024;
    return floor;
}

/// How a program that is no longer running ended: its status, or the signal that ended it, which a
/// crash with nothing in its log leaves as the only trace.
std::string howItEnded(const Process& program, std::optional<int> status) {
    if (const int signal = program.endedBySignal())
        return fmt::format("was ended by signal {} ({})", signal, strsignal(signal));
    return fmt::format("ended with {}", status.value_or(-1));
}

/// The scenario's scene switches: to "BRB" and back, in turn.
std::string switchActions() {
    std::string actions;
    const auto times = switchTimes();
    for (std::size_t i = 0; i < times.size(); ++i)
        actions += fmt::format(R"({}{{"at": {}, "do": "switchScene {}"}})", i == 0 ? "" : ", ", times[i],
                               i % 2 == 0 ? "BRB" : "Gaming");
    return actions;
}

/// Runs the show for `c` and reports it; a sentence when it failed.
std::optional<std::string> runShow(const ShowCase& c, benchmark::State& state) {
    NginxRtmp nginx{NginxRtmp::Options{.tls = true, .application = "live", .record = true}};
    if (!nginx.ok()) return "nginx did not start: " + nginx.error();
    TempDir dir("divezuz-bench-show-" + c.key);
    const std::string cores = pinnedCores(c.cores);
    const auto certificate = dir / "server.der";
    const auto der = nginx.certificateDER();
    std::ofstream(certificate, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    const auto recordings = dir / "recordings";
    const std::string rtmpKey = "show-" + c.key + "-rtmp", rtmpsKey = "show-" + c.key + "-rtmps";
    const auto scenario = dir / "show.json";
    std::ofstream(scenario) << fmt::format(
        R"({{"duration": {}, "goLiveAfter": 3, "collection": "{}", "replaySeconds": 30,
 "settings": {{"landscape": {{"width": {}, "height": {}, "fps": {}, "bitrateKbps": {}}}}},
 "destinations": [{{"id": "rtmp", "platform": "custom", "server": "{}", "key": "{}"}},
                  {{"id": "rtmps", "platform": "custom", "server": "{}", "key": "{}"}}],
 "recording": {{"folder": "{}"}}, "trustCert": "{}", "actions": [{}]}})",
        liveSeconds, desktop().collection().string(), c.width, c.height, c.fps, c.bitrateKbps,
        nginx.serverURL(false), rtmpKey, nginx.serverURL(true), rtmpsKey, recordings.string(),
        certificate.string(), switchActions());
    const auto log = dir / "stats.jsonl";
    auto environment = desktop().soundEnvironment();
    environment["XDG_CACHE_HOME"] = (dir / "cache").string();
    Process program({"taskset", "-c", cores, studioBinary(), "--scenario", scenario.string(), "--stats-file",
                     log.string()},
                    environment, dir / "program.log");

    const auto liveBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!logHas(log, "\"event\":\"live\"") && program.running() &&
           std::chrono::steady_clock::now() < liveBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!logHas(log, "\"event\":\"live\"")) {
        const bool stillRunning = program.running();
        const std::optional<int> ended = stillRunning ? std::nullopt : program.wait(std::chrono::seconds(0));
        return fmt::format("the show did not go live ({}):\n",
                           stillRunning ? "still starting after 60 s" : "it " + howItEnded(program, ended)) +
               tail(dir / "program.log");
    }
    const auto live = std::chrono::steady_clock::now();
    // The counters read at the CPU window's ends and at those of the spans the game's scene is on.
    const double windowEnd = std::max(liveSeconds - 2, warmupSeconds + 1);
    const auto spans = gameSpans(warmupSeconds, windowEnd);
    std::set<double> instants{warmupSeconds, windowEnd};
    for (const auto& [from, to] : spans)
        instants.insert({from, to});
    std::map<double, Reading> readings;
    double gameCPUBefore = 0;
    for (double at : instants) {
        std::this_thread::sleep_until(live + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(at)));
        readings[at] = readCounters(program.pid());
        if (at == warmupSeconds) gameCPUBefore = bench::processCPUSeconds(desktop().game());
    }
    const double gameCPU = bench::processCPUSeconds(desktop().game()) - gameCPUBefore;
    const Reading& before = readings.at(warmupSeconds);
    const Reading& after = readings.at(windowEnd);
    const double peakMB = bench::peakResidentMB(program.pid());
    double pagesPeakMB = 0;
    for (pid_t child : bench::descendantsOf(program.pid()))
        pagesPeakMB += std::max(bench::peakResidentMB(child), 0.0);

    const auto exit = program.wait(std::chrono::seconds(static_cast<long>(liveSeconds) + 120));
    nginx.stop(); // the servers' recordings complete on disk
    if (exit != 0)
        return fmt::format("the program {}:\n{}", exit ? howItEnded(program, exit) : "did not end",
                           tail(dir / "program.log"));
    if (before.program < 0 || after.program < 0) return "the program's CPU could not be read";

    const double wall = std::chrono::duration<double>(after.at - before.at).count();
    const double programCost = (after.program - before.program) / wall;
    const double showCost = programCost + std::max(after.pages - before.pages, 0.0) / wall;

    // Delivered: the frames each receiver got that differ from the one before, over 30 × the seconds it
    // was live; around the switches, over 30 × the seconds around each.
    std::map<std::string, std::vector<std::filesystem::path>> received{
        {"rtmp", nginx.recordings(rtmpKey)},
        {"rtmps", nginx.recordings(rtmpsKey)},
        {"recording", recordedFiles(recordings)}};
    const std::size_t switches = switchTimes().size();
    double smallestShare = INFINITY, smallestSwitchShare = INFINITY;
    const std::string prefix = "show_" + c.key + "_";
    bench::SwitchedRecording recording;
    for (const auto& [name, files] : received) {
        if (files.empty()) return name + " received nothing";
        bench::SwitchedRecording got;
        for (const auto& file : files)
            if (auto added = got.add(file, dir / "marks.rgb", c.fps); !added)
                return "the frames of " + file.string() + " could not be read: " + added.error();
        if (got.passes.size() != switches)
            return fmt::format("{} showed the stinger {} times for {} switches", name, got.passes.size(),
                               switches);
        const double secondsLive = name == "recording" ? liveSeconds : liveSeconds - warmUpGroupSeconds;
        smallestShare = std::min(smallestShare, got.distinct / (c.fps * secondsLive));
        const double aroundSwitches =
            c.fps * (bench::SwitchedRecording::kBefore + bench::SwitchedRecording::kAfter);
        smallestSwitchShare =
            std::min(smallestSwitchShare, got.distinctAroundSwitches / (aroundSwitches * switches));
        state.counters[prefix + name + "_distinct_frames"] = got.distinct;
        for (const auto& pass : got.passes)
            std::fprintf(stderr,
                         "%s: %s: the stinger from %.2f s: %d frames, %d repeated, %d of %d missing\n",
                         c.key.c_str(), name.c_str(), pass.start, pass.frames, pass.repeated, pass.missing,
                         bench::NumberedStinger::kFrames);
        if (name == "recording") recording = got;
    }

    const Floor floor = encodeFloor(c, received["recording"].front(), cores, dir.path());
    if (floor.cpu <= 0) return "the encode floor failed";

    state.counters[prefix + "delivered_share"] = smallestShare;
    state.counters[prefix + "switch_delivered_share"] = smallestSwitchShare;
    state.counters["show_stinger_repeated_share"] = recording.stingerRepeatedShare();
    state.counters[prefix + "over_encode_floor"] = showCost / floor.cpu;
    state.counters["cpu_s_per_s"] = showCost;
    state.counters["program_only_cpu_s_per_s"] = programCost;
    state.counters["encode_floor_cpu_s_per_s"] = floor.cpu;
    state.counters["peak_mb"] = peakMB;
    state.counters["pages_processes_peak_mb"] = pagesPeakMB;
    state.counters["encode_floor_peak_mb"] = floor.peakMB;
    // The canvas per frame it drew, from the statistics log's counts at the readings' times; the sources
    // per 1/30 s of the window.
    const auto counts = canvasCounts(log);
    auto rendered = [&](double from, double to) { return renderedBy(counts, to) - renderedBy(counts, from); };
    auto spent = [&](const Reading& from, const Reading& to, const std::string& group) {
        return to.groups.at(group) - from.groups.at(group);
    };
    const double slots = c.fps * wall;
    const double allFrames = rendered(warmupSeconds, windowEnd);
    state.counters["canvas_rendered_per_s"] = allFrames / (windowEnd - warmupSeconds);
    double canvasMs = -1, gameCanvasMs = -1;
    if (allFrames > 0) canvasMs = spent(before, after, "canvas") * 1000 / allFrames;
    double gameCanvas = 0, gameFrames = 0;
    for (const auto& [from, to] : spans) {
        gameCanvas += spent(readings.at(from), readings.at(to), "canvas");
        gameFrames += rendered(from, to);
    }
    if (gameFrames > 0) gameCanvasMs = gameCanvas * 1000 / gameFrames;
    state.counters["canvas_cpu_ms_per_rendered_frame"] = canvasMs;
    state.counters["game_scene_canvas_cpu_ms_per_frame"] = gameCanvasMs;
    if (c.width == kGameWidth && c.height == kGameHeight) {
        // The game's own frames converted as the canvas converts its picture, on one of its cores.
        const double conversionMs =
            bench::swscaleMsPerFrame(bench::GamePattern(kGameWidth, kGameHeight), coresOf(cores).front());
        state.counters["swscale_bgra_to_nv12_ms_per_frame"] = conversionMs;
        if (conversionMs > 0) {
            state.counters[prefix + "canvas_over_conversion"] = gameCanvasMs / conversionMs;
            state.counters[prefix + "all_scenes_canvas_over_conversion"] = canvasMs / conversionMs;
        }
    }
    for (const char* group : {"window_capture", "media_loop", "pages_in_program", "encode"})
        state.counters[std::string(group) + "_cpu_ms_per_frame"] = spent(before, after, group) * 1000 / slots;
    state.counters["pages_processes_cpu_ms_per_frame"] = (after.pages - before.pages) * 1000 / slots;
    state.counters["main_thread_cpu_ms_per_frame"] = (after.main - before.main) * 1000 / slots;

    // What the counters leave out, for a profile by hand: every thread name's share of a core.
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [name, seconds] : after.threads) {
        auto was = before.threads.find(name);
        busiest.emplace_back((seconds - (was == before.threads.end() ? 0 : was->second)) / wall, name);
    }
    std::sort(busiest.rbegin(), busiest.rend());
    std::fprintf(stderr, "%s: the program's threads, share of a core:", c.key.c_str());
    for (std::size_t i = 0; i < busiest.size() && i < 16; ++i)
        std::fprintf(stderr, " %s %.3f,", busiest[i].second.c_str(), busiest[i].first);
    std::fprintf(stderr, " page processes %.3f; the game %.3f\n", (after.pages - before.pages) / wall,
                 gameCPU / wall);
    return std::nullopt;
}

void showCase(benchmark::State& state, const ShowCase& c) {
    if (!desktop().error().empty()) return state.SkipWithError(desktop().error().c_str());
    for (auto _ : state)
        if (auto failed = runShow(c, state)) {
            std::fprintf(stderr, "%s: %s\n", c.key.c_str(), failed->c_str());
            return state.SkipWithError(failed->c_str());
        }
}

void BM_Show1080p30(benchmark::State& state) {
    showCase(state, show1080);
}
void BM_Show720p30TwoCores(benchmark::State& state) {
    showCase(state, show720);
}

BENCHMARK(BM_Show1080p30)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Show720p30TwoCores)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace divezuz
