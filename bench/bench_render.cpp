// Rendering a frame on a machine without a GPU: the compositing benchmark's four 1920 × 1080 layers
// (transform, rounded corners, opacity, one rotated) over black, into NV12, by the CPU renderer and
// by OpenGL ES on Mesa's llvmpipe, for the 1080p and 720p landscape canvases and the 1080 × 1920
// vertical one. Reports process CPU milliseconds per frame (the bands and the rasteriser run on
// threads of their own), beside wall-clock time. The CPU renderer keeps the samples of still pictures
// that stay put from frame to frame; "render/cpu-moving" moves the layers by a pixel every other
// frame, so that each frame filters and decodes every scaled or turned layer afresh.

#include "bench/ComposeScene.h"
#include "platform/image/GPUTextures.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/image/RendererChoice.h"

#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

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
                               {"nv12-1080p-to-720p", 1920, 1080, 1280, 720, true}};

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
    for (const auto& source : kSources)
        benchmark::RegisterBenchmark(fmt::format("source/cpu/{}", source.name).c_str(), BM_Source, source)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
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
    return 0;
}
