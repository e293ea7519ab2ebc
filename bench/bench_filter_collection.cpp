// The filter benchmark collection (six layers of three filters each) composed on both canvases at
// 1080p30 for 20 s (DIVEZUZ_BENCH_SECONDS) by the engine, beside two ffmpeg peers making 20 s of video of
// both canvases in the same run:
// - the naive peer (`ours_over_ffmpeg_naive_peer`) builds the layers per canvas over testsrc2 and runs
//   every filter of every layer every frame (chromakey, boxblur, eq, unsharp, pad, overlay, drawtext),
//   the still layers re-keyed and re-blurred each time;
// - the fair peer (`ours_over_ffmpeg_fair_peer`) draws the same picture as ours (SamePictureGraphs.h):
//   the still layers made and filtered once at the size they are shown at and held, the moving test
//   picture and ticker filtered per frame.
// Each side reports CPU seconds per second of video (both canvases); the last case reports the ratios.
// Run pinned, e.g. taskset -c 2,3 build/bench/bench_filter_collection.
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/harness/FilterBenchmarkCollection.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "bench/SamePictureGraphs.h"
#include "tests/support/Process.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
/// 20 s of video by default; `DIVEZUZ_BENCH_SECONDS` for a shorter or longer run.
const std::chrono::duration<double> kSeconds = [] {
    const char* text = std::getenv("DIVEZUZ_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return std::chrono::duration<double>(seconds > 0 ? seconds : 20.0);
}();

std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

double cpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_CollectionBothCanvases(benchmark::State& state) {
    for (auto _ : state) {
        auto engine = MediaEngine::make(std::make_shared<SyntheticSourceFactory>());
        engine->configureCanvas(CanvasID::landscape, CanvasConfig{1920, 1080, 30});
        engine->configureCanvas(CanvasID::vertical, CanvasConfig{1080, 1920, 30});
        engine->apply(filterBenchmarkCollection(false));
        engine->start();
        // What a preview of each canvas asks for: every frame, at the canvas's rate.
        engine->compositor().setPreviewDemand(CanvasID::landscape, 30);
        engine->compositor().setPreviewDemand(CanvasID::vertical, 30);
        std::this_thread::sleep_for(2s); // sources and kernels warm up first
        const auto before = engine->compositor().stats();
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        std::this_thread::sleep_for(kSeconds);
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
        const auto after = engine->compositor().stats();
        engine->stop();
        const double seconds = std::chrono::duration<double>(kSeconds).count();
        double frames = 0;
        for (const char* canvas : {"landscape", "vertical"}) {
            const auto now = after.framesRendered.count(canvas) ? after.framesRendered.at(canvas) : 0;
            const auto earlier = before.framesRendered.count(canvas) ? before.framesRendered.at(canvas) : 0;
            frames += static_cast<double>(now - earlier);
            state.counters[std::string(canvas) + "_fps"] = static_cast<double>(now - earlier) / seconds;
            state.counters[std::string(canvas) + "_avg_render_ms"] =
                after.avgRenderMs.count(canvas) ? after.avgRenderMs.at(canvas) : 0;
        }
        // A busy machine may keep the canvases below 30 fps: the cost counts per second of video made
        // (both canvases), like ffmpeg's, which renders every frame however long that takes.
        const double videoSeconds = frames / (2 * 30.0);
        state.counters["cpu_s_per_wall_s"] = cpu / seconds;
        state.counters["cpu_s_per_s"] = videoSeconds > 0 ? cpu / videoSeconds : 0;
        results()["ours"] = videoSeconds > 0 ? cpu / videoSeconds : 0;
    }
}

/// The collection's six layers on one canvas of `width` × `height`, as -filter_complex text ending in
/// the label `out`. Sizes and places follow the collection's layouts for that canvas.
std::string layers(int width, int height, bool vertical, const std::string& p, const std::string& out) {
    struct Box {
        int x, y, w, h;
    };
    auto box = [&](double x, double y, double w, double h) {
        return Box{int(x * width), int(y * height), std::max(2, int(w * width) / 2 * 2),
                   std::max(2, int(h * height) / 2 * 2)};
    };
    const Box panel = vertical ? box(0.6, 0.3, 0.35, 0.12) : box(0.72, 0.06, 0.24, 0.24);
    const Box lower = vertical ? box(0.05, 0.62, 0.9, 0.06) : box(0.05, 0.62, 0.6, 0.1);
    const Box ticker = vertical ? box(0.06, 0.635, 0.88, 0.04) : box(0.05, 0.64, 0.55, 0.06);
    std::string g;
    // Test signal: sharpened, a touch of contrast, rounded corners stand-in (pad).
    g += fmt::format("testsrc2=size={}x{}:rate=30,unsharp,eq=contrast=1.02,pad=iw:ih[{}base];", width, height,
                     p);
    // Marker: sharpened, padded left and right.
    g += fmt::format("color=c=0xE04080:size={}x{}:rate=30,unsharp,pad=iw+2:ih:1:0[{}marker];", width / 8,
                     height / 40, p);
    // Title: text, sharpened, more saturation.
    g += fmt::format("color=c=black@0.0:size={}x{}:rate=30,format=rgba,drawtext=text='Divezuz':fontsize={}:"
                     "fontcolor=white,unsharp=5:5:0.2,eq=saturation=1.1[{}title];",
                     width / 2, height / 10, height / 20, p);
    // Keyed panel: green keyed out, brightened, blurred.
    g += fmt::format("color=c=0x00FF00:size=1280x720:rate=30,format=rgba,chromakey=0x00FF00:0.3,"
                     "eq=brightness=0.05,boxblur=6,scale={}:{}[{}panel];",
                     panel.w, panel.h, p);
    // Lower third: box blur, corners, gamma.
    g += fmt::format("color=c=0x2B2526@0.8:size=1600x200:rate=30,format=rgba,boxblur=12,eq=gamma=1.1,"
                     "scale={}:{}[{}lower];",
                     lower.w, lower.h, p);
    // Ticker: scrolling text, sharpened, padded above and below.
    g +=
        fmt::format("color=c=black@0.6:size={}x{}:rate=30,format=rgba,drawtext=text='Divezuz · render budget "
                    "· six layers × three filters':fontsize={}:fontcolor=white:x=w-mod(t*120\\,w+tw):"
                    "y=(h-th)/2,unsharp,pad=iw:ih+4:0:2[{}ticker];",
                    ticker.w, ticker.h - 4, ticker.h * 3 / 4, p);
    g += fmt::format("[{0}base][{0}marker]overlay=x=W*0.02:y=H*0.02[{0}a];", p);
    g += fmt::format("[{0}a][{0}title]overlay=x=W*0.05:y=H*0.8[{0}b];", p);
    g += fmt::format("[{0}b][{0}panel]overlay=x={1}:y={2}[{0}c];", p, panel.x, panel.y);
    g += fmt::format("[{0}c][{0}lower]overlay=x={1}:y={2}[{0}d];", p, lower.x, lower.y);
    g += fmt::format("[{0}d][{0}ticker]overlay=x={1}:y={2},format=nv12[{3}]", p, ticker.x, ticker.y, out);
    return g;
}

/// Runs one ffmpeg peer and reports its processor seconds per second of picture under `key`; false, the
/// bench skipped, when ffmpeg failed.
bool runPeer(benchmark::State& state, const std::vector<std::string>& command, const char* key) {
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    auto result = testing::run(command, 600s);
    const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    if (result.exitCode != 0) {
        state.SkipWithError(("ffmpeg failed: " + result.output.substr(0, 400)).c_str());
        return false;
    }
    const double perSecond = cpu / std::chrono::duration<double>(kSeconds).count();
    state.counters["cpu_s_per_s"] = perSecond;
    results()[key] = perSecond;
    return true;
}

void BM_FFmpegSameLayersBothCanvases(benchmark::State& state) {
    for (auto _ : state) {
        const std::string graph =
            layers(1920, 1080, false, "l", "land") + ";" + layers(1080, 1920, true, "v", "vert");
        const auto duration = std::to_string(std::chrono::duration<double>(kSeconds).count());
        if (!runPeer(state, {"ffmpeg",   "-hide_banner",
                             "-nostats", "-v",
                             "error",    "-filter_complex",
                             graph,      "-map",
                             "[land]",   "-t",
                             duration,   "-f",
                             "null",     "-",
                             "-map",     "[vert]",
                             "-t",       duration,
                             "-f",       "null",
                             "-"},
                     "ffmpeg"))
            return;
    }
}

/// Both canvases' same pictures, each a lavfi input of its own, pulled as fast as ffmpeg makes them.
void BM_FFmpegSamePictureBothCanvases(benchmark::State& state) {
    for (auto _ : state) {
        const auto duration = std::to_string(std::chrono::duration<double>(kSeconds).count());
        if (!runPeer(state,
                     {"ffmpeg",
                      "-hide_banner",
                      "-nostats",
                      "-v",
                      "error",
                      "-f",
                      "lavfi",
                      "-i",
                      bench::sameFilterCollection(1920, 1080, 30, false),
                      "-f",
                      "lavfi",
                      "-i",
                      bench::sameFilterCollection(1080, 1920, 30, true),
                      "-map",
                      "0:v",
                      "-t",
                      duration,
                      "-f",
                      "null",
                      "-",
                      "-map",
                      "1:v",
                      "-t",
                      duration,
                      "-f",
                      "null",
                      "-"},
                     "ffmpeg_fair"))
            return;
    }
}

void BM_Ratio(benchmark::State& state) {
    for (auto _ : state) {
    }
    auto& r = results();
    if (r.count("ours") && r.count("ffmpeg") && r["ffmpeg"] > 0)
        state.counters["ours_over_ffmpeg_naive_peer"] = r["ours"] / r["ffmpeg"];
    if (r.count("ours") && r.count("ffmpeg_fair") && r["ffmpeg_fair"] > 0)
        state.counters["ours_over_ffmpeg_fair_peer"] = r["ours"] / r["ffmpeg_fair"];
}

BENCHMARK(BM_CollectionBothCanvases)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegSameLayersBothCanvases)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegSamePictureBothCanvases)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Ratio)->Iterations(1);

} // namespace
} // namespace divezuz
