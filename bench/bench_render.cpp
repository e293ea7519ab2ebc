// Rendering a frame on a machine without a GPU: the compositing benchmark's four 1920 × 1080 layers
// (transform, rounded corners, opacity, one rotated) over black, into NV12, by the CPU renderer and
// by OpenGL ES on Mesa's llvmpipe, for the 1080p and 720p landscape canvases and the 1080 × 1920
// vertical one. Reports process CPU milliseconds per frame (the bands and the rasteriser run on
// threads of their own), beside wall-clock time. The CPU renderer keeps the samples of still pictures
// that stay put from frame to frame; "render/cpu-moving" moves the layers by a pixel every other
// frame, so that each frame filters and decodes every scaled or turned layer afresh.
// "stills/..." draws stacks of still pictures (a canvas-filling one under three smaller ones on each
// canvas, and sixteen pictures on the 1080p one) beside two ffmpeg graphs in the same process
// (StillStacks.h): the naive peer ("stills/ffmpeg-naive-peer") feeds and scales every picture every
// frame, the fair one ("stills/ffmpeg-fair-peer") scales each once and lays the held stills over each
// frame, as a careful ffmpeg user would. Process CPU ms per frame of each, the ratios, and the peak bytes of
// the samples the CPU renderer keeps for the rendering thread; "stills/cpu" draws every frame whole,
// "stills/cpu-unchanged" lets the renderer copy what no layer changed (all of it, for a still stack).
// The sixteen also run under a picture a third of the canvas wide moving along the middle row, both
// ways ("16stills+moving").
// "source/..." draws one scaled source filling the canvas, every frame whole; "pip/..." a clip's
// frames, eight taken in turn, as picture-in-picture a third of the canvas wide, the rest kept.
// "render/..." draws every frame whole too. "collection/..." draws the test-signal collection through
// the compositor on each canvas, as its thread does on program, beside ffmpeg drawing the same marker
// and title over testsrc2 (the naive peer: its picture changes everywhere every frame) and over the
// same test picture as ours, its bars made once and held (the fair peer, SamePictureGraphs.h).
// "capture/..." draws a captured game's BGRA frames (eight taken in turn, each different everywhere) at
// their own size on a 1080p canvas, alone and under two boxes, beside libswscale converting the same
// frames to NV12 on one thread.
// Run it pinned (taskset -c 2,3 build/bench/bench_render) so both use the same cores.

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/tests/LayoutBoxes.h"
#include "VavirAzozuzOda/tests/TestSignalProgram.h"
#include "bench/ComposeScene.h"
#include "bench/GamePattern.h"
#include "bench/SamePictureGraphs.h"
#include "bench/StillStacks.h"
#include "bench/SwscaleConversion.h"
#include "bench/TestSignalGraph.h"
#include "platform/image/GPUTextures.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageRenderer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/image/RendererChoice.h"

#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace divezuz;
using namespace divezuz::bench;

struct Canvas {
    const char* name;
    int width;
    int height;
};
constexpr Canvas kCanvases[] = {
    {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}, {"1080x1920", 1080, 1920}};

std::map<std::string, double>& cpuResults() {
    static std::map<std::string, double> r;
    return r;
}

void BM_Render(benchmark::State& state, Canvas canvas, ImageContext::Renderer renderer, bool moving) {
    // The drawing itself: an unchanged frame would otherwise be copied.
    const ReuseScope whole(false);
    ImageContext context("bench.render", renderer);
    auto pool = PixelBufferPool::make(canvas.width, canvas.height, PixelFormat::nv12VideoRange).value();
    {
        auto warm = pool->createBuffer();
        context.render(composeScene(canvas.width, canvas.height), *warm,
                       Rect(0, 0, canvas.width, canvas.height));
    }
    double cpuStart = processCpuMilliseconds();
    int frame = 0;
    for (auto _ : state) {
        auto buffer = pool->createBuffer();
        const double shift = moving && (++frame & 1) ? 1.0 : 0.0;
        context.render(composeScene(canvas.width, canvas.height, shift), *buffer,
                       Rect(0, 0, canvas.width, canvas.height));
        benchmark::DoNotOptimize(buffer->baseAddress(0)[0]);
    }
    double perFrame = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
    state.counters["process_cpu_ms"] = benchmark::Counter(perFrame);
    const char* kind = renderer != ImageContext::Renderer::cpu ? "gl" : moving ? "cpu-moving" : "cpu";
    cpuResults()[fmt::format("{}/{}", kind, canvas.name)] = perFrame;
    state.SetLabel(context.usesGpu() ? "GL" : "CPU renderer");
}

std::vector<StillStack> stillStacks() {
    return {fourStills("4stills-1280x720", 1280, 720), fourStills("4stills-1920x1080", 1920, 1080),
            fourStills("4stills-1080x1920", 1080, 1920), sixteenStills(1920, 1080),
            sixteenStillsUnderAMovingPicture(1920, 1080)};
}

std::map<std::string, double>& keptPeakBytes() {
    static std::map<std::string, double> r;
    return r;
}

void BM_StillsOurs(benchmark::State& state, StillStack stack, bool reuse) {
    const ReuseScope scope(reuse);
    ImageContext context("bench.stills", ImageContext::Renderer::cpu);
    auto pool = PixelBufferPool::make(stack.width, stack.height, PixelFormat::nv12VideoRange).value();
    const Rect canvas(0, 0, stack.width, stack.height);
    std::size_t peak = 0;
    std::int64_t frame = 0;
    {
        auto warm = pool->createBuffer();
        context.render(stillStackImage(stack, frame++), *warm, canvas);
    }
    double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        auto buffer = pool->createBuffer();
        // Built each frame, as the compositor does.
        context.render(stillStackImage(stack, frame++), *buffer, canvas);
        peak = std::max(peak, image_detail::cpuKeptSampleUse().bytes);
        benchmark::DoNotOptimize(buffer->baseAddress(0)[0]);
    }
    const double perFrame = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
    state.counters["process_cpu_ms"] = benchmark::Counter(perFrame);
    state.counters["kept_mb"] = benchmark::Counter(double(peak) / 1e6);
    cpuResults()[(reuse ? "stills-reused/" : "stills-ours/") + stack.name] = perFrame;
    if (!reuse) keptPeakBytes()[stack.name] = double(peak);
}

void BM_StillsFfmpeg(benchmark::State& state, StillStack stack, bool scaleOnce) {
    FfmpegStillStack graph(stack, scaleOnce);
    if (const double perFrame = timeGraphFrames(state, graph); perFrame >= 0)
        cpuResults()[(scaleOnce ? "stills-ffmpeg-fair/" : "stills-ffmpeg/") + stack.name] = perFrame;
}

/// The test-signal collection on a canvas, as the canvas's thread draws it on program: each frame's
/// test pattern, marker and title through the compositor and the CPU renderer, unchanged spans
/// copied from the frame before.
struct CollectionCanvas {
    const char* name;
    CanvasID canvas;
    int width, height;
};
constexpr CollectionCanvas kCollectionCanvases[] = {{"1280x720", CanvasID::landscape, 1280, 720},
                                                    {"1920x1080", CanvasID::landscape, 1920, 1080},
                                                    {"1080x1920", CanvasID::vertical, 1080, 1920}};

void BM_CollectionOurs(benchmark::State& state, CollectionCanvas c) {
    Compositor compositor(RenderClock::host(), ImageContext::Renderer::cpu);
    testing::loadTestSignal(compositor);
    compositor.setCanvas(c.canvas, {c.width, c.height, 30});
    std::int64_t n = 0;
    compositor.renderCanvasFrame(c.canvas, c.width, c.height, 30, 30, true, n++, false);
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        auto frame = compositor.renderCanvasFrame(c.canvas, c.width, c.height, 30, 30, true, n++, false);
        if (!frame) {
            state.SkipWithError("the canvas drew no frame");
            return;
        }
        benchmark::DoNotOptimize(frame->baseAddress(0)[0]);
    }
    const double perFrame = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
    state.counters["process_cpu_ms"] = benchmark::Counter(perFrame);
    cpuResults()[fmt::format("collection-ours/{}", c.name)] = perFrame;
}

/// The collection's layers drawn by ffmpeg, pulled a frame at a time: over its test source (the naive
/// peer: testsrc2 changes over most of the frame every frame), or the same picture as ours (the fair
/// peer, `samePicture`: the bars made once and held, the block and timecode drawn per frame).
class FfmpegTestSignal {
public:
    FfmpegTestSignal(const CollectionCanvas& c, bool samePicture) {
        graph_ = avfilter_graph_alloc();
        const bool vertical = c.canvas == CanvasID::vertical;
        const std::string description = samePicture
                                            ? sameTestSignal(c.width, c.height, 30, vertical)
                                            : fmt::format("testsrc2=size={}x{}:rate=30,{}", c.width, c.height,
                                                          testSignalLayers(c.width, c.height, vertical));
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        if (avfilter_graph_parse2(graph_, description.c_str(), &inputs, &outputs) < 0 || !outputs) return;
        sink_ = finishGraph(graph_, inputs, outputs);
    }
    ~FfmpegTestSignal() { avfilter_graph_free(&graph_); }
    FfmpegTestSignal(const FfmpegTestSignal&) = delete;
    FfmpegTestSignal& operator=(const FfmpegTestSignal&) = delete;
    bool ok() const { return sink_ != nullptr; }
    bool frame(std::int64_t) { return takeFrame(sink_); }

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

void BM_CollectionFfmpeg(benchmark::State& state, CollectionCanvas c, bool samePicture) {
    FfmpegTestSignal graph(c, samePicture);
    if (const double perFrame = timeGraphFrames(state, graph); perFrame >= 0)
        cpuResults()[fmt::format("{}/{}", samePicture ? "collection-ffmpeg-fair" : "collection-ffmpeg",
                                 c.name)] = perFrame;
}

/// One source filling the canvas, scaled: a still picture held in a texture (a test pattern in the
/// preview) or a video frame (a camera on a larger canvas).
struct Source {
    const char* name;
    int width, height; ///< the source's size
    int canvasWidth, canvasHeight;
    bool video;
};
constexpr Source kSources[] = {{"texture-1080p-to-720p", 1920, 1080, 1280, 720, false},
                               {"texture-720p-to-1080p", 1280, 720, 1920, 1080, false},
                               {"nv12-720p-to-1080p", 1280, 720, 1920, 1080, true},
                               {"nv12-1080p-to-720p", 1920, 1080, 1280, 720, true},
                               // A 720p clip as picture-in-picture, a third of the canvas wide, at 1080p
                               // and at 720p: four texels a pixel, none shared.
                               {"nv12-720p-to-614x346", 1280, 720, 614, 346, true},
                               {"nv12-720p-to-410x230", 1280, 720, 410, 230, true}};

Image sourcePicture(const Source& source) {
    auto bitmap = std::make_shared<Bitmap>(source.width, source.height);
    const auto& pattern = *sceneBitmaps()[1];
    for (int y = 0; y < source.height; ++y)
        std::memcpy(bitmap->pixel(0, y), pattern.pixel(0, y), std::size_t(source.width) * 4);
    if (!source.video) return GPUTextures::image(bitmap);
    auto frame = std::make_shared<PixelBuffer>(source.width, source.height, PixelFormat::nv12VideoRange);
    ImageContext("bench.frame", ImageContext::Renderer::cpu)
        .render(Image::fromBitmap(bitmap), *frame, Rect(0, 0, source.width, source.height));
    return Image::fromPixelBuffer(frame);
}

void BM_Source(benchmark::State& state, Source source) {
    // The same picture each time: drawn whole, or the frame before would be copied.
    const ReuseScope drawWhole(false);
    ImageContext context("bench.source", ImageContext::Renderer::cpu);
    const Image picture = sourcePicture(source);
    ItemLayout layout;
    layout.width = layout.height = 1;
    layout.fit = BoundsType::stretch;
    const Image frame = *placeItem(picture, layout, {double(source.width), double(source.height)},
                                   {double(source.canvasWidth), double(source.canvasHeight)});
    auto pool =
        PixelBufferPool::make(source.canvasWidth, source.canvasHeight, PixelFormat::nv12VideoRange).value();
    const Rect canvas(0, 0, source.canvasWidth, source.canvasHeight);
    double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        auto buffer = pool->createBuffer();
        context.render(frame, *buffer, canvas);
        benchmark::DoNotOptimize(buffer->baseAddress(0)[0]);
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter((processCpuMilliseconds() - cpuStart) / double(state.iterations()));
}

/// Renders `frames` in turn, one a benchmark iteration, into NV12 buffers of a pool, as a canvas thread
/// does: process CPU ms per frame.
void renderInTurn(benchmark::State& state, ImageContext& context, const std::vector<Image>& frames, int width,
                  int height) {
    auto pool = PixelBufferPool::make(width, height, PixelFormat::nv12VideoRange).value();
    const Rect canvas(0, 0, width, height);
    const double cpuStart = processCpuMilliseconds();
    std::size_t at = 0;
    for (auto _ : state) {
        auto buffer = pool->createBuffer();
        context.render(frames[at++ % frames.size()], *buffer, canvas);
        benchmark::DoNotOptimize(buffer->baseAddress(0)[0]);
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter((processCpuMilliseconds() - cpuStart) / double(state.iterations()));
}

/// A clip playing as picture-in-picture on a canvas as the show has it: a third of the canvas wide in
/// its lower left corner, over nothing, each frame a picture the decoder has just written (eight frames
/// taken in turn, more than the caches hold), the rest of the canvas kept from the frame before. With
/// `drawnSize`, each frame is converted at about the size drawn, as the decoder does for a clip shown
/// that small, and placed by a scale over the file's size.
void BM_PictureInPicture(benchmark::State& state, int canvasWidth, int canvasHeight, bool drawnSize) {
    ImageContext context("bench.pip", ImageContext::Renderer::cpu);
    std::vector<Image> frames;
    for (int k = 0; k < 8; ++k) {
        const int across = canvasWidth * 8 / 25 / 2 * 2 + 2, up = across * 9 / 16 / 2 * 2 + 2;
        const Source clip{"clip", drawnSize ? across : 1280, drawnSize ? up : 720, canvasWidth, canvasHeight,
                          true};
        Image picture = sourcePicture(clip);
        if (drawnSize) picture = picture.transformedBy(AffineTransform::scale(1280.0 / across, 720.0 / up));
        ItemLayout layout;
        layout.x = 0.02;
        layout.y = 0.64;
        layout.width = layout.height = 0.32;
        layout.fit = BoundsType::fit;
        frames.push_back(
            *placeItem(picture, layout, {1280, 720}, {double(canvasWidth), double(canvasHeight)}));
    }
    renderInTurn(state, context, frames, canvasWidth, canvasHeight);
}

/// What lies over the captured game.
enum class OverGame {
    nothing,
    boxes, ///< a translucent box and an opaque one
    show,  ///< the show's: a clip as picture-in-picture, a chat, an alert and a caption, each drawn a little
           ///< smaller
};

/// A page of `width` × `height` as a show's overlays are: clear above `top`, below it a box of
/// `background` (premultiplied RGBA) with lines of text, white strokes a few pixels apart.
Image overlayPage(int width, int height, int top, std::array<std::uint8_t, 4> background) {
    auto bitmap = std::make_shared<Bitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap->pixel(x, y);
            const int inLine = (y - top) % 34;
            const bool stroke =
                y >= top && inLine >= 8 && inLine < 28 && x % 7 < 2 && x > 12 && x < width - 40;
            for (int k = 0; k < 4; ++k)
                p[k] = stroke ? 255 : y >= top ? background[k] : 0;
        }
    return GPUTextures::image(bitmap);
}

/// A captured game at its own size filling a 1080p canvas over the background colour, each frame a
/// new picture everywhere, under `over`.
void BM_Capture(benchmark::State& state, OverGame over) {
    ImageContext context("bench.capture", ImageContext::Renderer::cpu);
    const GamePattern pattern(1920, 1080);
    const Rect canvas(0, 0, 1920, 1080);
    const Size canvasSize{1920, 1080};
    auto placed = [&](const Image& picture, Size size, double x, double y, double w, double h) {
        return *placeItem(picture, testing::box(x, y, w, h, BoundsType::fit), size, canvasSize);
    };
    // The show's layers, bottom to top, as bench_show lays them out.
    const Source clip{"clip", 614, 346, 1920, 1080, true};
    const Image pip =
        placed(sourcePicture(clip).transformedBy(AffineTransform::scale(1280.0 / 614, 720.0 / 346)),
               {1280, 720}, 0.02, 0.64, 0.32, 0.32);
    const Image chat = placed(overlayPage(480, 720, 240, {0, 0, 0, 128}), {480, 720}, 0.74, 0.08, 0.24, 0.62);
    const Image alert =
        placed(overlayPage(800, 300, 40, {63, 81, 181, 255}), {800, 300}, 0.29, 0.03, 0.42, 0.26);
    const Image caption = placed(overlayPage(700, 60, 0, {0, 0, 0, 160}), {700, 60}, 0.62, 0.88, 0.36, 0.08);
    std::vector<Image> frames;
    for (int k = 0; k < 8; ++k) {
        auto buffer = std::make_shared<PixelBuffer>(1920, 1080, PixelFormat::bgra);
        for (int y = 0; y < 1080; ++y)
            std::memcpy(buffer->baseAddress(0) + std::size_t(y) * buffer->bytesPerRow(0),
                        pattern.frame(k) + std::size_t(y) * pattern.stride(), 1920 * 4);
        Image frame = Image::fromPixelBuffer(buffer).compositedOver(
            Image::constant(Color{0, 0, 0, 1}).croppedTo(canvas));
        if (over == OverGame::boxes)
            frame = Image::constant(Color{0, 0, 0, 0.5})
                        .croppedTo(Rect(1400, 200, 480, 600))
                        .compositedOver(Image::constant(Color{0.9, 0.2, 0.1, 1})
                                            .croppedTo(Rect(40, 40, 600, 340))
                                            .compositedOver(frame));
        if (over == OverGame::show)
            frame =
                caption.compositedOver(alert.compositedOver(chat.compositedOver(pip.compositedOver(frame))));
        frames.push_back(frame.croppedTo(canvas));
    }
    renderInTurn(state, context, frames, 1920, 1080);
}

void BM_CaptureSwscale(benchmark::State& state) {
    const GamePattern pattern(1920, 1080);
    double ms = 0;
    for (auto _ : state)
        ms = swscaleMsPerFrame(pattern, sched_getcpu(), 30);
    state.counters["process_cpu_ms"] = ms;
}

} // namespace

int main(int argc, char** argv) {
    static testing::TempDir cache("divezuz-bench-shader-cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    // GL wherever a device opens, llvmpipe included, so both back ends can be measured side by side.
    setRendererPreference(RendererPreference::gpu);
    for (const auto& canvas : kCanvases) {
        benchmark::RegisterBenchmark(fmt::format("render/cpu/{}", canvas.name).c_str(), BM_Render, canvas,
                                     ImageContext::Renderer::cpu, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("render/cpu-moving/{}", canvas.name).c_str(), BM_Render,
                                     canvas, ImageContext::Renderer::cpu, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("render/gl/{}", canvas.name).c_str(), BM_Render, canvas,
                                     ImageContext::Renderer::automatic, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const auto& c : kCollectionCanvases) {
        benchmark::RegisterBenchmark(fmt::format("collection/cpu/{}", c.name).c_str(), BM_CollectionOurs, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("collection/ffmpeg-naive-peer/{}", c.name).c_str(),
                                     BM_CollectionFfmpeg, c, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("collection/ffmpeg-fair-peer/{}", c.name).c_str(),
                                     BM_CollectionFfmpeg, c, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const auto& stack : stillStacks()) {
        benchmark::RegisterBenchmark(fmt::format("stills/cpu/{}", stack.name).c_str(), BM_StillsOurs, stack,
                                     false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("stills/cpu-unchanged/{}", stack.name).c_str(),
                                     BM_StillsOurs, stack, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("stills/ffmpeg-naive-peer/{}", stack.name).c_str(),
                                     BM_StillsFfmpeg, stack, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("stills/ffmpeg-fair-peer/{}", stack.name).c_str(),
                                     BM_StillsFfmpeg, stack, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const auto& source : kSources)
        benchmark::RegisterBenchmark(fmt::format("source/cpu/{}", source.name).c_str(), BM_Source, source)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}})
        for (const bool drawnSize : {false, true})
            benchmark::RegisterBenchmark(
                fmt::format("pip/cpu{}/{}p", drawnSize ? "-drawn-size" : "", h).c_str(), BM_PictureInPicture,
                w, h, drawnSize)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    for (const auto& [name, over] :
         {std::pair{"", OverGame::nothing}, std::pair{"-under-layers", OverGame::boxes},
          std::pair{"-under-show", OverGame::show}})
        benchmark::RegisterBenchmark(fmt::format("capture/cpu{}/1080p", name).c_str(), BM_Capture, over)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("capture/swscale/1080p", BM_CaptureSwscale)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-10s %18s %18s %18s\n", "canvas", "CPU renderer cpu-ms", "moving cpu-ms",
                "GL llvmpipe cpu-ms");
    for (const auto& canvas : kCanvases) {
        auto find = [&](const char* kind) {
            auto found = cpuResults().find(fmt::format("{}/{}", kind, canvas.name));
            return found == cpuResults().end() ? -1.0 : found->second;
        };
        std::printf("%-10s %18.2f %18.2f %18.2f\n", canvas.name, find("cpu"), find("cpu-moving"), find("gl"));
    }
    auto found = [](const std::string& key) {
        auto it = cpuResults().find(key);
        return it == cpuResults().end() ? -1.0 : it->second;
    };
    auto over = [](double ours, double theirs) { return ours > 0 && theirs > 0 ? ours / theirs : -1.0; };
    std::printf("\n%-20s %14s %16s %16s %14s %14s\n", "test signal", "canvas cpu-ms", "naive peer ms",
                "fair peer ms", "/ naive peer", "/ fair peer");
    for (const auto& c : kCollectionCanvases) {
        const double ours = found(fmt::format("collection-ours/{}", c.name));
        const double naive = found(fmt::format("collection-ffmpeg/{}", c.name));
        const double fair = found(fmt::format("collection-ffmpeg-fair/{}", c.name));
        if (ours < 0) continue;
        std::printf("%-20s %14.2f %16.2f %16.2f %13.3fx %13.3fx\n", c.name, ours, naive, fair,
                    over(ours, naive), over(ours, fair));
    }
    std::printf("\n%-26s %12s %14s %14s %14s %14s %14s %16s\n", "still stack", "drawn cpu-ms",
                "naive peer ms", "fair peer ms", "/ naive peer", "/ fair peer", "kept MB peak",
                "copied / fair");
    for (const auto& stack : stillStacks()) {
        const double ours = found("stills-ours/" + stack.name);
        const double naive = found("stills-ffmpeg/" + stack.name);
        const double fair = found("stills-ffmpeg-fair/" + stack.name);
        if (ours < 0) continue;
        std::printf("%-26s %12.2f %14.2f %14.2f %13.3fx %13.3fx %14.1f %15.4fx\n", stack.name.c_str(), ours,
                    naive, fair, over(ours, naive), over(ours, fair), keptPeakBytes()[stack.name] / 1e6,
                    over(found("stills-reused/" + stack.name), fair));
    }
    return 0;
}
