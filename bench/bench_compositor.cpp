// Both canvases on program (1920 × 1080 at 60 fps and 1080 × 1920 at 30 fps) composing an 8-layer
// scene, plus a 960-pixel preview view at 30 fps, for 20 seconds of real time (DIVEZUZ_BENCH_SECONDS
// changes the length). Reports frames rendered, late and duplicated slots, mean and largest render
// time per canvas, and the CPU seconds the process spent.

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "platform/hostclock/HostClock.h"
#include "VavirAzozuzOda/sources/ColorSource.h"
#include "VavirAzozuzOda/sources/ImageSource.h"
#include "VavirAzozuzOda/tests/LayoutBoxes.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace divezuz;

namespace {

// Adds user and system time over all threads of the process, so work done on the compositor's own
// threads is counted too.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// A full-canvas background and seven layers using fits, crops, corners, opacity and rotation.
void loadScene(Compositor& compositor) {
    // Every source is entered twice under one id: its descriptor in the collection and its live
    // object in the table. The scene's items refer to that id, so the two must stay in step.
    SceneCollection collection;
    SourceTable live;
    auto addColor = [&](const char* hex, Size size) {
        SourceDescriptor d(Uuid::random(), hex, SourceKind::color, std::string(hex));
        live[d.id] = std::make_shared<ColorSource>(d.id, d.colorHex, size);
        collection.sources.push_back(d);
        return d.id;
    };
    auto addPicture = [&](int w, int h) {
        auto bitmap = std::make_shared<Bitmap>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = bitmap->pixel(x, y);
                // The first two bytes form ramps across and down the picture. At w 1920 the last
                // column gets 1919 * 255 / 1920, which is 254, so the product never exceeds a
                // byte.
                p[0] = std::uint8_t(x * 255 / w);
                p[1] = std::uint8_t(y * 255 / h);
                p[2] = 128;
                p[3] = 255;
            }
        SourceDescriptor d(Uuid::random(), "picture", SourceKind::image);
        live[d.id] = std::make_shared<ImageSource>(d.id, bitmap);
        collection.sources.push_back(d);
        return d.id;
    };

    StudioScene scene;
    scene.id = Uuid::random();
    scene.name = "Bench";
    // The same layout is given for both layout arguments of the item, so changing one call here
    // changes both.
    auto add = [&](const Uuid& source, ItemLayout l) {
        scene.items.emplace_back(Uuid::random(), source, l, l);
    };
    // Items are stored in the order of these calls, with the full-canvas picture first. Moving a
    // call changes the order of the scene's list.
    add(addPicture(1920, 1080), testing::box(0, 0, 1, 1, BoundsType::fill));
    ItemLayout pip = testing::box(0.62, 0.06, 0.32, 0.32, BoundsType::fill);
    pip.cornerRadius = 0.1;
    add(addPicture(1280, 720), pip);
    ItemLayout faded = testing::box(0.05, 0.55, 0.4, 0.4, BoundsType::fill);
    faded.opacity = 0.6;
    add(addColor("#3366CC", {1280, 720}), faded);
    ItemLayout turned = testing::box(0.4, 0.4, 0.2, 0.2, BoundsType::fill);
    turned.rotation = 15;
    add(addColor("#FFCC00", {640, 640}), turned);
    ItemLayout cropped = testing::box(0.55, 0.55, 0.4, 0.4, BoundsType::fill);
    cropped.crop = EdgeCrop{0.1, 0.1, 0.1, 0.1};
    // Replaces the fill given to box() above, so this layer exercises the fit mode together with
    // its crop.
    cropped.fit = BoundsType::fit;
    add(addPicture(1024, 768), cropped);
    add(addColor("#00000099", {1920, 120}), testing::box(0, 0.85, 1, 0.1, BoundsType::fill));
    ItemLayout badge = testing::box(0.02, 0.02, 0.1, 0.1, BoundsType::fill);
    badge.cornerRadius = 0.5;
    add(addColor("#FF00FF", {256, 256}), badge);
    // The only layer whose box has no width or height. It drops fill for none and sets a scale
    // instead.
    ItemLayout kept = testing::box(0.8, 0.8, 0, 0, BoundsType::fill);
    kept.fit = BoundsType::none;
    kept.scale = 0.5;
    add(addPicture(320, 240), kept);

    collection.activeSceneID = scene.id;
    collection.scenes.push_back(scene);
    compositor.setCollection(collection);
    // The table is moved away, and both helper lambdas write to it by reference, so no source can
    // be added after this.
    compositor.setSources(std::move(live));
}

void BM_TwoProgramCanvasesAndPreview(benchmark::State& state) {
    double seconds = 20;
    // Text that is not a number makes atof return 0, and the run then stops right after it starts.
    if (const char* text = std::getenv("DIVEZUZ_BENCH_SECONDS")) seconds = std::atof(text);

    for (auto _ : state) {
        Compositor compositor;
        loadScene(compositor);
        // Atomic because the handlers may run on other threads while this one sleeps. They hold
        // references to these counters, which are destroyed before the compositor, so no handler
        // may still be running once stop() returns.
        std::atomic<std::int64_t> handed{0}, previews{0};
        compositor.addHandler("count",
                              [&](CanvasID, const PixelBufferRef&, MediaTime, std::int64_t) { ++handed; });
        compositor.addViewHandler("count",
                                  [&](const RenderTarget&, const PixelBufferRef&, MediaTime) { ++previews; });
        // Handlers, programs and targets are all in place before start(), so the measured stretch
        // has the full load from its first slot.
        compositor.setProgram(CanvasID::landscape, true);
        compositor.setProgram(CanvasID::vertical, true);
        compositor.setTargets({{RenderTarget::preview(CanvasID::landscape), TargetDemand{30, 960}}});

        // Read after loadScene(), so filling the bitmaps pixel by pixel is not charged to the
        // compositor.
        double cpu0 = cpuSeconds();
        compositor.start(HostClock::now());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        compositor.stop();
        double cpu = cpuSeconds() - cpu0;
        // Taken after stop(), when the counts should no longer move. In the default 20 seconds a
        // 60 fps canvas has about 1200 slots and a 30 fps one about 600, which gives a scale for
        // the late and duplicated figures.
        CompositorStats stats = compositor.stats();

        std::printf("\nCompositor, %.0f s: two program canvases, 8 layers, 960-pixel preview at 30 fps\n",
                    seconds);
        std::printf("%-10s %8s %6s %10s %12s %12s\n", "canvas", "rendered", "late", "duplicated", "mean ms",
                    "max ms");
        // These strings serve as keys into the stats and as prefixes of the counters, such as
        // landscape_late, so they must match the names the compositor uses.
        for (const char* canvas : {"landscape", "vertical"}) {
            std::printf("%-10s %8lld %6lld %10lld %12.2f %12.2f\n", canvas,
                        (long long)stats.framesRendered[canvas], (long long)stats.lateFramesSkipped[canvas],
                        (long long)stats.duplicatedFrames[canvas], stats.avgRenderMs[canvas],
                        stats.maxRenderMs[canvas]);
            state.counters[std::string(canvas) + "_rendered"] = double(stats.framesRendered[canvas]);
            state.counters[std::string(canvas) + "_late"] = double(stats.lateFramesSkipped[canvas]);
            state.counters[std::string(canvas) + "_duplicated"] = double(stats.duplicatedFrames[canvas]);
            state.counters[std::string(canvas) + "_mean_ms"] = stats.avgRenderMs[canvas];
            state.counters[std::string(canvas) + "_max_ms"] = stats.maxRenderMs[canvas];
        }
        std::printf("preview frames %lld (mean %.2f ms), wake-up jitter p99 %.2f ms, CPU %.1f s\n\n",
                    (long long)stats.viewFramesRendered, stats.avgViewRenderMs, stats.tickJitterP99Ms, cpu);
        state.counters["preview_frames"] = double(stats.viewFramesRendered);
        state.counters["cpu_seconds"] = cpu;
    }
}

// The sleep decides the length, so one iteration is enough. Real time is reported because the
// benchmark's thread sleeps through the run and uses almost no CPU itself.
BENCHMARK(BM_TwoProgramCanvasesAndPreview)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
