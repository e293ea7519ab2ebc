// A 1280 × 720 green-screen clip (H.264, 30 fps) under a chroma key over a colour, on a 1080 × 1920
// canvas at 30 fps, for 20 s of real time (DIVEZUZ_BENCH_SECONDS changes it): the compositor on its own
// canvas thread with our media-file source, beside ffmpeg decoding the same file and running
// chromakey, a bilinear scale and overlay onto the same colour at the same pace (-re), as a child.
// Both sides' CPU time per second of video, and the canvas's repeated frames and when they came (a
// tenth of a second at a time: at the start or later on). "KeyedClipRecorded" runs the same scene
// through a real session, the canvas's x264 encode and a recording begun once the clip shows, and counts
// the frames of the recording that repeat the one before (framemd5, and mpdecimate for near repeats).
// Run both on the same pinned cores (taskset -c 0,1 build/bench/bench_keyed_clip;
// DIVEZUZ_BENCH_SECONDS=60 for the minute-long clip).

#include "bench/MovingClip.h"
#include "bench/RecordedSession.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "VavirAzozuzOda/sources/ColorSource.h"
#include "VavirAzozuzOda/sources/MediaFileSource.h"
#include "VavirAzozuzOda/tests/LayoutBoxes.h"
#include "platform/hostclock/HostClock.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace divezuz;

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr const char* kBackdrop = "#3050A0";

/// The keyed clip's scene on the vertical canvas of `compositor`, on program: the colour, and over it
/// the clip at `clip` fitted to the canvas under a chroma key. The clip's source, not yet started.
std::shared_ptr<MediaFileSource> loadKeyedClip(Compositor& compositor, const std::filesystem::path& clip) {
    compositor.setCanvas(CanvasID::vertical, CanvasConfig{1080, 1920, 30});
    SceneCollection collection;
    SourceTable live;
    SourceDescriptor backdrop(Uuid::random(), "Backdrop", SourceKind::color, std::string(kBackdrop));
    live[backdrop.id] = std::make_shared<ColorSource>(backdrop.id, kBackdrop, Size{1080, 1920});
    SourceDescriptor keyed(Uuid::random(), "Green screen", SourceKind::mediaFile);
    keyed.width = 1280;
    keyed.height = 720;
    keyed.filters = std::vector<FilterSpec>{FilterSpec(FilterKind::chromaKey)};
    auto media = std::make_shared<MediaFileSource>(keyed.id, clip);
    live[keyed.id] = media;
    collection.sources = {backdrop, keyed};
    StudioScene scene;
    scene.id = Uuid::random();
    scene.name = "Keyed";
    ItemLayout full = testing::box(0, 0, 1, 1, BoundsType::stretch);
    ItemLayout fitted = testing::box(0, 0, 1, 1, BoundsType::fit);
    scene.items.emplace_back(Uuid::random(), backdrop.id, full, full);
    scene.items.emplace_back(Uuid::random(), keyed.id, fitted, fitted);
    collection.activeSceneID = scene.id;
    collection.scenes.push_back(scene);
    compositor.setCollection(collection);
    compositor.setSources(std::move(live));
    compositor.setProgram(CanvasID::vertical, true);
    return media;
}

/// Seconds of the run: 20 by default, `DIVEZUZ_BENCH_SECONDS` for another length.
double runSeconds() {
    const char* text = std::getenv("DIVEZUZ_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : 20.0;
}

void KeyedClipVersusFfmpeg(benchmark::State& state) {
    const double seconds = runSeconds();
    testing::TempDir dir("divezuz-bench-keyed");
    const auto clip = dir / "green.mp4";
    // A subject moving before a green screen, long enough for the whole run.
    if (auto failed = bench::makeMovingClip(clip, "0x00FF00", "1280x720", int(seconds) + 4)) {
        state.SkipWithError(("ffmpeg could not make the clip: " + *failed).c_str());
        return;
    }
    FilterKernels::waitForLibrary();

    double ours = 0, reference = 0;
    CompositorStats stats;
    std::vector<std::pair<double, std::int64_t>> repeats; // (seconds after the start, frames)
    for (auto _ : state) {
        {
            Compositor compositor;
            auto media = loadKeyedClip(compositor, clip);
            const double before = cpuSeconds(RUSAGE_SELF);
            media->start();
            const auto started = std::chrono::steady_clock::now();
            compositor.start(HostClock::now());
            // When the canvas repeated frames, a tenth of a second at a time: at the start, or later on.
            std::int64_t repeatedSoFar = 0;
            for (auto next = started; next < started + std::chrono::duration<double>(seconds);) {
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
                const std::int64_t now = compositor.stats().duplicatedFrames["vertical"];
                if (now > repeatedSoFar)
                    repeats.emplace_back(std::chrono::duration<double>(next - started).count(),
                                         now - repeatedSoFar);
                repeatedSoFar = now;
            }
            compositor.stop();
            media->stop();
            ours = (cpuSeconds(RUSAGE_SELF) - before) / seconds;
            stats = compositor.stats();
        }

        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        const std::string graph = std::string("[0:v]chromakey=color=0x00FF00:similarity=0.4:blend=0.08,") +
                                  "scale=1080:-2:flags=bilinear[k];[1:v][k]overlay=x=0:y=(H-h)/2:" +
                                  "repeatlast=0:shortest=1,format=nv12";
        auto peer = testing::run({"ffmpeg", "-v", "error", "-re", "-t", std::to_string(seconds), "-i",
                                  clip.string(), "-f", "lavfi", "-i",
                                  std::string("color=c=0x") + (kBackdrop + 1) + ":size=1080x1920:rate=30",
                                  "-filter_complex", graph, "-t", std::to_string(seconds), "-f", "null", "-"},
                                 std::chrono::seconds(int(seconds) * 10 + 60));
        if (peer.exitCode != 0) {
            state.SkipWithError(("ffmpeg failed: " + peer.output).c_str());
            return;
        }
        reference = (cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) / seconds;
    }
    const char* canvas = "vertical";
    // Per frame as well: a canvas that falls behind repeats frames and spends less per second.
    const double rendered = double(stats.framesRendered[canvas]);
    const double oursPerFrame = rendered > 0 ? ours * seconds / rendered * 1e3 : 0;
    const double peerPerFrame = reference * 1e3 / 30;
    std::printf(
        "\nKeyed 720p clip on 1080x1920@30, %.0f s: ours %.3f CPU-s/s, ffmpeg %.3f CPU-s/s, ratio %.2f; "
        "per frame ours %.1f CPU-ms, ffmpeg %.1f CPU-ms, ratio %.2f; rendered %lld, repeated %lld, "
        "late %lld, mean render %.2f ms\n\n",
        seconds, ours, reference, reference > 0 ? ours / reference : 0.0, oursPerFrame, peerPerFrame,
        peerPerFrame > 0 ? oursPerFrame / peerPerFrame : 0.0, (long long)stats.framesRendered[canvas],
        (long long)stats.duplicatedFrames[canvas], (long long)stats.lateFramesSkipped[canvas],
        stats.avgRenderMs[canvas]);
    if (!repeats.empty()) {
        std::printf("Repeated frames counted by (seconds after the start: frames):");
        for (const auto& [at, frames] : repeats)
            std::printf(" %.1f: %lld", at, (long long)frames);
        std::printf("\n\n");
    }
    state.counters["per_frame_ratio"] = peerPerFrame > 0 ? oursPerFrame / peerPerFrame : 0;
    state.counters["ours_cpu_s_per_s"] = ours;
    state.counters["ffmpeg_cpu_s_per_s"] = reference;
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
    state.counters["rendered"] = double(stats.framesRendered[canvas]);
    state.counters["repeated"] = double(stats.duplicatedFrames[canvas]);
    state.counters["mean_render_ms"] = stats.avgRenderMs[canvas];
}

BENCHMARK(KeyedClipVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// The keyed clip on program while a session records the canvas through its x264 encode, as the
/// studio records: the frames of the recording that repeat the one before (the clip moves every frame,
/// so none should), beside the canvas's own count of repeated frames.
void KeyedClipRecorded(benchmark::State& state) {
    const double seconds = runSeconds();
    testing::TempDir dir("divezuz-bench-keyed-recorded");
    const auto clip = dir / "green.mp4";
    if (auto failed = bench::makeMovingClip(clip, "0x00FF00", "1280x720", int(seconds) + 8)) {
        state.SkipWithError(("ffmpeg could not make the clip: " + *failed).c_str());
        return;
    }
    FilterKernels::waitForLibrary();
    bench::RecordedRepeats repeats;
    std::int64_t canvasRepeated = 0, canvasRendered = 0, repeatedAtStart = 0;
    for (auto _ : state) {
        Compositor compositor;
        auto media = loadKeyedClip(compositor, clip);
        media->start();
        compositor.start(HostClock::now());
        if (!bench::waitForFirstFrame(*media)) {
            state.SkipWithError("the clip showed no frame");
            return;
        }
        std::vector<std::filesystem::path> files;
        auto opened = compositor.stats();
        {
            bench::RecordedSession session(
                compositor, CanvasID::vertical,
                CanvasOutputSettings{1080, 1920, 30, 4000, RateControl::cbr, 0.65, 2.0, false}, dir.path());
            if (!session.ok() || !session.waitForFirstPicture()) {
                state.SkipWithError("the recording did not start");
                return;
            }
            auto before = compositor.stats();
            repeatedAtStart = before.duplicatedFrames["vertical"] - opened.duplicatedFrames["vertical"];
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            auto after = compositor.stats();
            canvasRendered = after.framesRendered["vertical"] - before.framesRendered["vertical"];
            canvasRepeated = after.duplicatedFrames["vertical"] - before.duplicatedFrames["vertical"];
            files = session.stop();
        }
        compositor.stop();
        media->stop();
        if (files.empty()) {
            state.SkipWithError("the recording left no file");
            return;
        }
        repeats = bench::countRecordedRepeats(files.front());
        if (!repeats.error.empty()) {
            state.SkipWithError(("ffmpeg could not read the recording: " + repeats.error).c_str());
            return;
        }
    }
    std::printf(
        "\nKeyed 720p clip on 1080x1920@30 recorded for %.0f s: %d frames in the recording, %d repeating the "
        "one before (mpdecimate), %d byte for byte (framemd5); the canvas rendered %lld and repeated %lld, "
        "and repeated %lld while the encode started (before the file's first picture)\n",
        seconds, repeats.frames, repeats.repeated, repeats.identical, (long long)canvasRendered,
        (long long)canvasRepeated, (long long)repeatedAtStart);
    if (!repeats.repeatedAt.empty()) {
        std::printf("Repeated frames at (seconds into the recording):");
        for (double at : repeats.repeatedAt)
            std::printf(" %.2f", at);
        std::printf("\n");
    }
    std::printf("\n");
    state.counters["recorded_frames"] = repeats.frames;
    state.counters["recorded_repeated"] = repeats.repeated;
    state.counters["recorded_identical"] = repeats.identical;
    state.counters["canvas_repeated"] = double(canvasRepeated);
    state.counters["canvas_repeated_at_start"] = double(repeatedAtStart);
}

BENCHMARK(KeyedClipRecorded)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
