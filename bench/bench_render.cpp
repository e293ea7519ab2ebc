// Rendering a frame on a machine without a GPU: the compositing benchmark's four 1920 × 1080 layers
// (transform, rounded corners, opacity, one rotated) over black, into NV12, by the CPU renderer and
// by OpenGL ES on Mesa's llvmpipe, for the 1080p and 720p landscape canvases and the 1080 × 1920
// vertical one. Reports process CPU milliseconds per frame (the bands and the rasteriser run on
// threads of their own), beside wall-clock time.

#include "VavirAzozuzOda/compositor/ItemCompositing.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/image/RendererChoice.h"

#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace divezuz;

struct Canvas {
    const char* name;
    int width;
    int height;
};
constexpr Canvas kCanvases[] = {
    {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}, {"1080x1920", 1080, 1920}};

struct Layer {
    double x, y, w, h;
    double corner;
    double opacity;
    double rotation;
};
constexpr Layer kLayers[] = {
    {0, 0, 1, 1, 0, 1, 0},
    {0.05, 0.05, 0.4, 0.4, 0.1, 0.9, 0},
    {0.5, 0.3, 0.45, 0.45, 0.2, 0.7, 8},
    {0.3, 0.55, 0.35, 0.35, 0.5, 0.5, 0},
};

std::shared_ptr<const Bitmap> sourceBitmap(int seed) {
    auto b = std::make_shared<Bitmap>(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            auto* p = b->pixel(x, y);
            p[0] = std::uint8_t((x + seed * 50) & 255);
            p[1] = std::uint8_t((y * 2 + seed * 30) & 255);
            p[2] = std::uint8_t(((x / 64 + y / 64 + seed) % 2) ? 220 : 30);
            p[3] = 255;
        }
    return b;
}

const std::vector<Image>& pictures() {
    static const auto list = [] {
        std::vector<Image> v;
        for (int i = 0; i < 4; ++i)
            v.push_back(Image::fromBitmap(sourceBitmap(i)));
        return v;
    }();
    return list;
}

Image composeScene(const Canvas& canvas) {
    Image frame = Image::constant(Color::black()).croppedTo(Rect(0, 0, canvas.width, canvas.height));
    for (std::size_t i = 0; i < 4; ++i) {
        const Layer& l = kLayers[i];
        ItemLayout layout;
        layout.x = l.x;
        layout.y = l.y;
        layout.width = l.w;
        layout.height = l.h;
        layout.fit = BoundsType::stretch;
        layout.cornerRadius = l.corner;
        layout.opacity = l.opacity;
        layout.rotation = l.rotation;
        auto layer =
            placeItem(pictures()[i], layout, {1920, 1080}, {double(canvas.width), double(canvas.height)});
        if (layer) frame = layer->compositedOver(frame);
    }
    return frame;
}

double processCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::map<std::string, double>& cpuResults() {
    static std::map<std::string, double> r;
    return r;
}

void BM_Render(benchmark::State& state, Canvas canvas, ImageContext::Renderer renderer) {
    ImageContext context("bench.render", renderer);
    auto pool = PixelBufferPool::make(canvas.width, canvas.height, PixelFormat::nv12VideoRange).value();
    {
        auto warm = pool->createBuffer();
        context.render(composeScene(canvas), *warm, Rect(0, 0, canvas.width, canvas.height));
    }
    double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        auto buffer = pool->createBuffer();
        context.render(composeScene(canvas), *buffer, Rect(0, 0, canvas.width, canvas.height));
        benchmark::DoNotOptimize(buffer->baseAddress(0)[0]);
    }
    double perFrame = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
    state.counters["process_cpu_ms"] = benchmark::Counter(perFrame);
    cpuResults()[fmt::format("{}/{}", renderer == ImageContext::Renderer::cpu ? "cpu" : "gl", canvas.name)] =
        perFrame;
    state.SetLabel(context.usesGpu() ? "GL" : "CPU renderer");
}

} // namespace

int main(int argc, char** argv) {
    static testing::TempDir cache("divezuz-bench-shader-cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    // GL wherever a device opens, llvmpipe included, so both back ends can be measured side by side.
    setRendererPreference(RendererPreference::gpu);
    for (const auto& canvas : kCanvases) {
        benchmark::RegisterBenchmark(fmt::format("render/cpu/{}", canvas.name).c_str(), BM_Render, canvas,
                                     ImageContext::Renderer::cpu)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fmt::format("render/gl/{}", canvas.name).c_str(), BM_Render, canvas,
                                     ImageContext::Renderer::automatic)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-10s %18s %18s\n", "canvas", "CPU renderer cpu-ms", "GL llvmpipe cpu-ms");
    for (const auto& canvas : kCanvases) {
        auto find = [&](const char* kind) {
            auto found = cpuResults().find(fmt::format("{}/{}", kind, canvas.name));
            return found == cpuResults().end() ? -1.0 : found->second;
        };
        std::printf("%-10s %18.2f %18.2f\n", canvas.name, find("cpu"), find("gl"));
    }
    return 0;
}
