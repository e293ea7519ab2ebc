// Composing a canvas: four 1920 × 1080 layers (transform, rounded corners, opacity, one rotated)
// drawn into a frame and read back as NV12, by the image layer and by an ffmpeg overlay filter graph
// doing the same drawing, for the landscape 1080p and 720p canvases and the 1080 × 1920 vertical one.
// Prints wall milliseconds per frame of each and their ratios, against two graphs: the naive peer
// ("ffmpeg-overlay-naive-peer") feeds every layer each frame and scales, masks, fades and turns it
// again, which the image layer's CPU renderer does once and keeps; the fair peer
// ("ffmpeg-overlay-fair-peer") feeds each layer once, as a careful ffmpeg user would, and only lays
// the held layers over each frame. Wall time hides how many cores each used: bench_render compares
// process CPU time.

#include "bench/ComposeScene.h"
#include "bench/FfmpegGraphs.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBufferPool.h"

#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cmath>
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
// Both the registration and the final table walk this array, so a canvas added here gets its
// benchmarks and its row together.
constexpr Canvas kCanvases[] = {{"1080p", 1920, 1080}, {"720p", 1280, 720}, {"1080x1920", 1080, 1920}};

// Milliseconds per frame keyed by the registered benchmark name. RatioReporter fills it and main()
// reads it after the run.
std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

// Has to run before an ImageContext is made, so that Mesa finds the variable when it sets up its
// cache. The static directory is created once and outlives every context built in the benchmarks.
void setUpEnvironment() {
    static testing::TempDir cache("divezuz-bench-shader-cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
}

void BM_ImageLayer(benchmark::State& state, Canvas canvas) {
    setUpEnvironment();
    // Every frame drawn: the scene does not change, and would otherwise be copied.
    const ReuseScope whole(false);
    ImageContext context("bench.compose");
    auto pool = PixelBufferPool::make(canvas.width, canvas.height, PixelFormat::nv12VideoRange).value();
    {
        // One frame is rendered ahead of the loop, so first-use work such as building shaders
        // stays out of both the wall time and the CPU reading taken after it.
        auto warm = pool->createBuffer();
        context.render(composeScene(canvas.width, canvas.height), *warm,
                       Rect(0, 0, canvas.width, canvas.height));
    }
    double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        auto buffer = pool->createBuffer();
        context.render(composeScene(canvas.width, canvas.height), *buffer,
                       Rect(0, 0, canvas.width, canvas.height));
        benchmark::DoNotOptimize(buffer->baseAddress(0)[0]);
    }
    // The CPU time covers the whole loop and is divided by the iterations to give milliseconds per
    // frame.
    state.counters["process_cpu_ms"] =
        benchmark::Counter((processCpuMilliseconds() - cpuStart) / double(state.iterations()));
    state.SetLabel(context.usesGpu() ? "GPU" : "CPU fallback");
}

// ffmpeg's nearest equivalent: scale each layer to its box, give it a rounded alpha mask, fade it,
// turn the rotated one, overlay all four on black and convert to NV12. With `once`, each layer goes
// through its chain once and overlay holds the result for every frame.
class FfmpegGraph {
public:
    // Writes the graph as text, parses it, then attaches a buffer source to each input the text
    // left open. A parse failure returns early with ok_ false and layerFrames_ empty, so ok() must
    // be checked before frame() is called.
    FfmpegGraph(const Canvas& canvas, bool once) : canvas_(canvas), once_(once) {
        graph_ = avfilter_graph_alloc();
        std::string description =
            fmt::format("color=c=black:s={}x{}:r=30,format=rgba[bg0];", canvas.width, canvas.height);
        for (int i = 0; i < 4; ++i) {
            const SceneLayer& l = kSceneLayers[i];
            // Clearing the lowest bit makes the sizes even, so 405 becomes 404. The position is
            // left as rounded, because overlay works in RGB here and has no chroma grid to
            // respect.
            int w = int(std::lround(l.w * canvas.width)) & ~1, h = int(std::lround(l.h * canvas.height)) & ~1;
            int x = int(std::lround(l.x * canvas.width)), y = int(std::lround(l.y * canvas.height));
            std::string chain = fmt::format("[in{}]scale={}:{},format=rgba", i, w, h);
            if (l.corner > 0) {
                // alphamerge needs both inputs the same size, so the mask takes the rounded w and
                // h. The radius is a share of the shorter side: a corner of 0.1 on 614 × 344 gives
                // 34.4 pixels.
                masks_.push_back(roundedMask(w, h, l.corner * std::min(w, h)));
                chain += fmt::format("[s{0}];[s{0}][mask{0}]alphamerge", i);
            }
            if (l.opacity < 0.999) chain += fmt::format(",colorchannelmixer=aa={}", l.opacity);
            // The angle is turned from degrees into radians, and the output grows to hold the
            // turned picture: 200 × 200 at 15 degrees needs about 245 × 245. With c=none the added
            // area stays transparent.
            if (l.rotation != 0)
                chain += fmt::format(",rotate={}*PI/180:c=none:ow=rotw(iw):oh=roth(ih)", l.rotation);
            description += chain + fmt::format("[l{}];", i);
            // Each overlay reads the previous background and writes the next, from bg0 to bg4. A
            // layer fed once has ended by the second frame, so its last picture is repeated;
            // otherwise the endless black source is stopped by the shortest input.
            description += fmt::format("[bg{0}][l{0}]overlay=x={1}:y={2}:format=rgb:{4}[bg{3}];", i, x, y,
                                       i + 1, once ? "eof_action=repeat" : "shortest=1");
            // Only rounded layers have a mask, so masks_ is shorter than the layer list when some
            // corners are square. With corners on layers 0 and 2 alone this holds 0, -1, 1, -1.
            maskIndex_.push_back(l.corner > 0 ? int(masks_.size()) - 1 : -1);
        }
        description += "[bg4]format=nv12[out]";

        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        if (avfilter_graph_parse2(graph_, description.c_str(), &inputs, &outputs) < 0) return;
        for (AVFilterInOut* io = inputs; io; io = io->next) {
            std::string name = io->name;
            bool mask = name.rfind("mask", 0) == 0;
            // The layer number follows the prefix, so both "in2" and "mask2" give 2. Renaming a
            // label in the text above means changing these offsets as well.
            int index = std::stoi(name.substr(mask ? 4 : 2));
            int w = mask ? masks_[std::size_t(maskIndex_[std::size_t(index)])]->width : 1920;
            int h = mask ? masks_[std::size_t(maskIndex_[std::size_t(index)])]->height : 1080;
            // Layers are declared as 1920 × 1080 RGBA, which the frames from sceneFrame() must
            // match. With a time base of 1/30 a pts simply counts frames.
            std::string args = fmt::format("video_size={}x{}:pix_fmt={}:time_base=1/30:pixel_aspect=1/1", w,
                                           h, int(mask ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_RGBA));
            AVFilterContext* source = nullptr;
            avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name.c_str(), args.c_str(),
                                         nullptr, graph_);
            avfilter_link(source, 0, io->filter_ctx, unsigned(io->pad_idx));
            (mask ? maskSources_ : layerSources_)[index] = source;
        }
        sink_ = finishGraph(graph_, inputs, outputs);
        ok_ = sink_ != nullptr;
        for (int i = 0; i < 4; ++i)
            layerFrames_.push_back(sceneFrame(i));
    }
    // The frames belong to this class. The sources and the sink belong to the graph and go with
    // it, so they are not freed one by one.
    ~FfmpegGraph() {
        for (auto* f : layerFrames_)
            av_frame_free(&f);
        for (auto* f : masks_)
            av_frame_free(&f);
        avfilter_graph_free(&graph_);
    }
    bool ok() const { return ok_; }

    // Feeds the inputs for one frame and pulls one picture out. In the once mode only the first
    // call feeds anything; later calls just pull.
    bool frame(std::int64_t pts) {
        for (int i = 0; i < 4 && !(once_ && fed_); ++i) {
            layerFrames_[std::size_t(i)]->pts = pts;
            // Keeping the reference leaves our frame intact for the next call. Without the flag
            // the source would take its contents and leave it blank.
            if (av_buffersrc_add_frame_flags(layerSources_[i], layerFrames_[std::size_t(i)],
                                             AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
                return false;
            if (maskIndex_[std::size_t(i)] >= 0) {
                AVFrame* m = masks_[std::size_t(maskIndex_[std::size_t(i)])];
                m->pts = pts;
                if (av_buffersrc_add_frame_flags(maskSources_[i], m, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
                    return false;
                if (once_ && av_buffersrc_close(maskSources_[i], pts + 1, 0) < 0) return false;
            }
            // Closing the input marks its end right after the single frame, which lets overlay
            // repeat that picture rather than ask for another.
            if (once_ && av_buffersrc_close(layerSources_[i], pts + 1, 0) < 0) return false;
        }
        fed_ = true;
        AVFrame* out = av_frame_alloc();
        bool got = av_buffersink_get_frame(sink_, out) >= 0;
        av_frame_free(&out);
        return got;
    }

private:
    // Computes each pixel centre's signed distance to the rounded edge, negative inside, and turns
    // it into coverage. On 100 × 100 with radius 20, pixel (0, 0) lies about 7.6 outside and gets
    // 0, pixel (50, 0) lies 0.5 inside and gets 255, and a centre right on the edge gets 128.
    static AVFrame* roundedMask(int w, int h, double radius) {
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_GRAY8;
        f->width = w;
        f->height = h;
        // The format and size must be set first, since the allocation is worked out from them.
        av_frame_get_buffer(f, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double qx = std::fabs(x + 0.5 - w / 2.0) - w / 2.0 + radius;
                double qy = std::fabs(y + 0.5 - h / 2.0) - h / 2.0 + radius;
                double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) +
                           std::min(std::max(qx, qy), 0.0) - radius;
                // Rows are addressed through linesize because alignment can make them longer than
                // w.
                f->data[0][y * f->linesize[0] + x] =
                    std::uint8_t(std::lround(std::clamp(0.5 - d, 0.0, 1.0) * 255));
            }
        return f;
    }

    Canvas canvas_;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::map<int, AVFilterContext*> layerSources_;
    std::map<int, AVFilterContext*> maskSources_;
    std::vector<AVFrame*> masks_;
    std::vector<int> maskIndex_;
    std::vector<AVFrame*> layerFrames_;
    bool ok_ = false;
    bool once_ = false;
    bool fed_ = false;
};

void BM_FfmpegOverlay(benchmark::State& state, Canvas canvas, bool once) {
    FfmpegGraph graph(canvas, once);
    timeGraphFrames(state, graph);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred)
                results()[run.run_name.function_name] = run.GetAdjustedRealTime(); // milliseconds
    }
};

} // namespace

int main(int argc, char** argv) {
    for (const auto& canvas : kCanvases) {
        benchmark::RegisterBenchmark(fmt::format("compose/image-layer/{}", canvas.name).c_str(),
                                     BM_ImageLayer, canvas)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (bool once : {false, true})
            benchmark::RegisterBenchmark(
                fmt::format("compose/ffmpeg-overlay-{}-peer/{}", once ? "fair" : "naive", canvas.name)
                    .c_str(),
                BM_FfmpegOverlay, canvas, once)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nWall time; the naive peer works every layer again each frame, the fair one once (ratios: "
                "ffmpeg over ours)\n%-12s %14s %16s %16s %12s %12s\n",
                "canvas", "image ms/frame", "naive peer ms", "fair peer ms", "naive ratio", "fair ratio");
    // Gives -1 for a benchmark that was filtered out or failed, so it cannot be taken for a
    // measured time.
    auto found = [](const std::string& key) {
        auto it = results().find(key);
        return it == results().end() ? -1.0 : it->second;
    };
    for (const auto& canvas : kCanvases) {
        const double ours = found(fmt::format("compose/image-layer/{}", canvas.name));
        const double naive = found(fmt::format("compose/ffmpeg-overlay-naive-peer/{}", canvas.name));
        const double fair = found(fmt::format("compose/ffmpeg-overlay-fair-peer/{}", canvas.name));
        // Without our own time there is nothing to divide by, so the row is left out. A missing
        // peer still prints, as -1.00 with a negative ratio.
        if (ours <= 0) continue;
        // A ratio above 1 means ffmpeg took longer: 12 ms against our 3 ms prints 4.00x.
        std::printf("%-12s %14.2f %16.2f %16.2f %11.2fx %11.2fx\n", canvas.name, ours, naive, fair,
                    naive / ours, fair / ours);
    }
    return 0;
}
