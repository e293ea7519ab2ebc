// Filtering sources: four 1920 × 1080 sources, each with one video filter (a cube LUT, a chroma key,
// a Gaussian blur, a colour correction), laid out two by two on a 1080p canvas and read back as NV12,
// by the filter chain and the image layer, and by the same work as an ffmpeg filter graph (lut3d,
// colorkey, gblur, eq, scale, xstack) in the same run. Prints milliseconds per frame and the ratio.
// The four pictures stand in for video frames: the chain is built and rendered afresh for each frame,
// as it is for a moving source, so ffmpeg filtering every frame does the same work as ours (a still
// that stays put is held by the compositor instead; bench_filter_collection measures that).
// The general kernels' CPU forms are also timed alone over one 1080p source.

#include "VavirAzozuzOda/filters/CubeLUT.h"
#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/filters/FilterKernelForms.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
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
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

using namespace divezuz;

// Source pictures, canvas and output buffers take this size. The ffmpeg graph's scale=960:540 is
// half of it written as literals, so a change here needs the same change there.
constexpr int kWidth = 1920, kHeight = 1080;

// The seed shifts the pattern so that the four pictures differ. Only seed 1 has the green area,
// from x = 641 to the right edge. At x = 640, y = 0 that picture is still patterned: (640 + 50) &
// 255 = 178, then 30, then 220 because 10 + 0 + 1 is odd.
std::shared_ptr<const Bitmap> sourceBitmap(int seed) {
    auto b = std::make_shared<Bitmap>(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto* p = b->pixel(x, y);
            bool screen = seed == 1 && x > kWidth / 3; // the keyed source stands before a green screen
            p[0] = screen ? 0 : std::uint8_t((x + seed * 50) & 255);
            p[1] = screen ? 255 : std::uint8_t((y * 2 + seed * 30) & 255);
            p[2] = screen ? 0 : std::uint8_t(((x / 64 + y / 64 + seed) % 2) ? 220 : 30);
            p[3] = 255;
        }
    return b;
}

// Built once, on the first call, and shared by both sides and the kernel timings. The index is the
// seed and also picks the filter, so index 1 must stay the green-screen picture.
const std::vector<std::shared_ptr<const Bitmap>>& sources() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Bitmap>> v;
        for (int i = 0; i < 4; ++i)
            v.push_back(sourceBitmap(i));
        return v;
    }();
    return list;
}

testing::TempDir& workDir() {
    static testing::TempDir dir("divezuz-bench-filters");
    return dir;
}

/// A 33-point grade, written once for both sides.
const std::string& cubePath() {
    static const std::string path = [] {
        std::ostringstream text;
        text << "LUT_3D_SIZE 33\n";
        // Red runs fastest and blue slowest, the order in which a .cube file lists its 33 × 33 ×
        // 33 = 35937 entries. For r = g = b = 16 the line is about 0.536, 0.5 and 0.672.
        for (int b = 0; b < 33; ++b)
            for (int g = 0; g < 33; ++g)
                for (int r = 0; r < 33; ++r)
                    text << std::pow(r / 32.0, 0.9) << ' ' << (g / 32.0) * 0.9 + 0.05 << ' '
                         << std::sqrt(b / 32.0) * 0.95 << '\n';
        auto file = workDir().path() / "grade.cube";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed out.
        std::ofstream(file) << text.str();
        return file.string();
    }();
    return path;
}

// Milliseconds per iteration by registered benchmark name, written by RatioReporter and read by
// main.
std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

// Everything our side needs before timing starts: specs[i] is applied to pictures[i], while ops
// and assets serve all four. frame() passes pointers to those two, so they must outlive the call.
struct Filtered {
    std::vector<FilterSpec> specs;
    FilterOpTable ops;
    FilterAssets assets;
    std::vector<Image> pictures;

    Filtered() {
        static testing::TempDir cache("divezuz-bench-shader-cache");
        // Set before the kernels are waited for and before BM_FilterChain makes its ImageContext,
        // because a variable set after the driver has read it has no effect. The final 1 replaces
        // a value inherited from the environment.
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
        FilterKernels::waitForLibrary();
        std::ifstream in(cubePath());
        std::stringstream text;
        text << in.rdbuf();
        auto lut = CubeLUT::parse(text.str()).value();
        // Stored under the same path string that the grade spec names as its file below.
        assets.luts[cubePath()] = std::make_shared<FilterAsset>(FilterAsset{LUTTable{
            int(lut.size), std::make_shared<const std::vector<float>>(lut.colorCubeData()), {}, {}}});

        FilterSpec grade(FilterKind::lut);
        grade.file = FileRef(cubePath());
        FilterSpec key(FilterKind::colorKey);
        // These numbers have counterparts in the ffmpeg graph, in that side's own scales: contrast
        // 0.2 here stands beside contrast=1.2 there, and saturation 0.3 beside 1.3. Change them in
        // pairs, or the two sides no longer do comparable work.
        key.params = {{"similarity", 80}, {"smoothness", 50}};
        FilterSpec blur(FilterKind::blur);
        blur.params = {{"radius", 6}};
        FilterSpec eq(FilterKind::colorCorrection);
        eq.params = {{"contrast", 0.2}, {"brightness", 0.05}, {"saturation", 0.3}};
        // The order must follow sources(): the key has to land on index 1, the picture with the
        // green area.
        specs = {grade, key, blur, eq};
        FilterChain::buildOps(specs, nullptr, ops);
        for (const auto& b : sources())
            pictures.push_back(Image::fromBitmap(b));
    }

    Image frame() const {
        Image canvas = Image::constant(Color::black()).croppedTo(Rect(0, 0, kWidth, kHeight));
        for (std::size_t i = 0; i < 4; ++i) {
            Image filtered = FilterChain::apply({specs[i]}, pictures[i], MediaTime::zero(), MediaTime::zero(),
                                                FilterResources{&ops, &assets});
            // y counts upwards, so the first two pictures take the upper half, as in the xstack
            // layout. The corners are (0, 540), (960, 540), (0, 0) and (960, 0).
            double x = (i % 2) * kWidth / 2.0, y = (i < 2 ? 1 : 0) * kHeight / 2.0;
            canvas = filtered
                         .transformedBy(AffineTransform::scale(0.5, 0.5).concatenating(
                             AffineTransform::translation(x, y)))
                         .croppedTo(Rect(x, y, kWidth / 2.0, kHeight / 2.0))
                         .compositedOver(canvas);
        }
        return canvas;
    }
};

void BM_FilterChain(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count;
    // being static, the setup is done only once.
    static Filtered filtered;
    ImageContext context("bench.filters");
    auto pool = PixelBufferPool::make(kWidth, kHeight, PixelFormat::nv12VideoRange).value();
    {
        // One untimed frame first, so that first-use costs of the context and kernels stay out of
        // the measurement.
        auto warm = pool->createBuffer();
        context.render(filtered.frame(), *warm, Rect(0, 0, kWidth, kHeight));
    }
    for (auto _ : state) {
        auto buffer = pool->createBuffer();
        // Both building the picture with frame() and rendering it are inside the timed loop.
        context.render(filtered.frame(), *buffer, Rect(0, 0, kWidth, kHeight));
        benchmark::DoNotOptimize(buffer->baseAddress(0)[0]);
    }
    state.SetLabel(context.usesGpu() ? "GPU" : "CPU fallback (kernels pass through)");
}

/// A general kernel's CPU form over a whole 1080p source as the CPU renderer runs it: spans of 64
/// pixel centres, the source materialised with a clamped border of a few pixels.
void kernelForm(benchmark::State& state, CpuKernelForm form, std::vector<std::array<float, 4>> values) {
    // The width must be a multiple of span, since the loop below hands over full spans only: 1920
    // / 64 = 30 per row. With the border the grid is 1928 × 1088 pixels of four floats.
    constexpr int pad = 4, span = 64;
    const Bitmap& b = *sources()[1];
    const int w = kWidth + 2 * pad, h = kHeight + 2 * pad;
    std::vector<float> grid(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Grid rows run bottom to top, hence the flip. Row 4 is the first inside the border
            // and reads bitmap row 1079; rows 0 to 3 clamp to that same row, and row 1087 clamps
            // to bitmap row 0.
            const std::uint8_t* p = b.pixel(std::clamp(x - pad, 0, kWidth - 1),
                                            kHeight - 1 - std::clamp(y - pad, 0, kHeight - 1));
            for (std::size_t k = 0; k < 4; ++k)
                grid[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + k] = float(p[k]) / 255.0f;
        }
    // The origin of -pad puts picture pixel (0, 0) at grid cell (4, 4), so the loop can use plain
    // picture coordinates. The grid only points into the vector, which must stay alive and
    // unresized while sampling.
    KernelSampler::Grid g{-pad, -pad, w, h, grid.data()};
    KernelSampler sampler(&g, 1);
    float xs[span], ys[span], out[span * 4];
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; x += span) {
                for (int k = 0; k < span; ++k) {
                    xs[k] = float(x + k) + 0.5f;
                    ys[k] = float(y) + 0.5f;
                }
                form.general(sampler, values.data(), xs, ys, span, out);
                benchmark::DoNotOptimize(out[0]);
            }
    }
    // Counts pixels, so the reported rate is pixels per second: 2073600 for each iteration.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_ChromaKeyForm(benchmark::State& state) {
    // Green, similarity 0.4, smoothness 0.08, spill 0.1, opaque.
    kernelForm(state, filter_forms::chromaKey(), {{0.163389f, 0.103019f, 0, 0}, {0.4f, 0.08f, 0.1f, 1}});
}

void BM_SharpenForm(benchmark::State& state) {
    kernelForm(state, filter_forms::sharpen(), {{0.6f, 0, 0, 0}});
}

// Holds the four-input filter graph and one reusable frame per input. The constructor parses the
// text, attaches a buffer source to each open input and a sink to the output, then configures the
// whole; frame() pushes four pictures and pulls one. Check ok() first: after a failed parse there
// are no sources or frames to index.
class FfmpegGraph {
public:
    FfmpegGraph() {
        graph_ = avfilter_graph_alloc();
        std::string description =
            fmt::format("[in0]format=rgb24,lut3d=file='{}':interp=trilinear,scale=960:540[a];"
                        "[in1]colorkey=0x00FF00:0.08:0.05,scale=960:540[b];"
                        "[in2]gblur=sigma=6,scale=960:540[c];"
                        "[in3]eq=contrast=1.2:brightness=0.05:saturation=1.3,scale=960:540[d];"
                        "[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0,format=nv12[out]",
                        cubePath());
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        if (avfilter_graph_parse2(graph_, description.c_str(), &inputs, &outputs) < 0) return;
        for (AVFilterInOut* io = inputs; io; io = io->next) {
            // The number comes from the label, "in2" giving 2, so the order in which the parser
            // lists the open inputs does not matter.
            int index = std::stoi(std::string(io->name).substr(2));
            // A time base of 1/30 makes each step of one in pts one frame at 30 fps.
            std::string args = fmt::format("video_size={}x{}:pix_fmt={}:time_base=1/30:pixel_aspect=1/1",
                                           kWidth, kHeight, int(AV_PIX_FMT_RGBA));
            AVFilterContext* source = nullptr;
            avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), io->name, args.c_str(),
                                         nullptr, graph_);
            avfilter_link(source, 0, io->filter_ctx, unsigned(io->pad_idx));
            sources_[index] = source;
        }
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_);
        avfilter_link(outputs->filter_ctx, unsigned(outputs->pad_idx), sink_, 0);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        // Formats and sizes are negotiated across the links, so this has to follow the linking of
        // every source and the sink.
        ok_ = avfilter_graph_config(graph_, nullptr) >= 0;
        for (int i = 0; i < 4; ++i) {
            AVFrame* f = av_frame_alloc();
            f->format = AV_PIX_FMT_RGBA;
            f->width = kWidth;
            f->height = kHeight;
            av_frame_get_buffer(f, 32);
            // Copied row by row because the frame's linesize may be padded beyond the 1920 × 4 =
            // 7680 bytes of a picture row.
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(f->data[0] + y * f->linesize[0], sources()[std::size_t(i)]->pixel(0, y),
                            kWidth * 4);
            frames_.push_back(f);
        }
    }
    ~FfmpegGraph() {
        for (auto* f : frames_)
            av_frame_free(&f);
        avfilter_graph_free(&graph_);
    }
    bool ok() const { return ok_; }
    bool frame(std::int64_t pts) {
        for (int i = 0; i < 4; ++i) {
            // All four inputs get the same pts so that xstack pairs them into one output; callers
            // must raise it on each call.
            frames_[std::size_t(i)]->pts = pts;
            // KEEP_REF leaves our frame intact for the next call; without it the source would take
            // over the reference and leave the frame empty.
            if (av_buffersrc_add_frame_flags(sources_[i], frames_[std::size_t(i)],
                                             AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
                return false;
        }
        AVFrame* out = av_frame_alloc();
        // Asking the sink for a frame is what drives the filtering, so this belongs to the timed
        // work even though the picture is thrown away.
        bool got = av_buffersink_get_frame(sink_, out) >= 0;
        av_frame_free(&out);
        return got;
    }

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    // The graph owns these contexts and the sink, so the destructor frees only the frames and the
    // graph.
    std::map<int, AVFilterContext*> sources_;
    std::vector<AVFrame*> frames_;
    bool ok_ = false;
};

void BM_FfmpegFilters(benchmark::State& state) {
    FfmpegGraph graph;
    if (!graph.ok()) {
        state.SkipWithError("the ffmpeg filter graph could not be built");
        return;
    }
    std::int64_t pts = 0;
    // An untimed first frame, matching the warm-up on our side; the timed frames carry on from pts
    // 1.
    graph.frame(pts++);
    for (auto _ : state)
        if (!graph.frame(pts++)) {
            state.SkipWithError("the ffmpeg filter graph gave no frame");
            break;
        }
}

// Prints as the console reporter does and also keeps each successful run's time. The key is the
// bare registered name, without the real-time suffix shown on the console, which is why main can
// look it up by the string it registered.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred) results()[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("filters/chain/1080p", BM_FilterChain)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("filters/ffmpeg/1080p", BM_FfmpegFilters)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("filters/chromaKeyForm/1080p", BM_ChromaKeyForm)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("filters/sharpenForm/1080p", BM_SharpenForm)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ours = results().find("filters/chain/1080p");
    auto theirs = results().find("filters/ffmpeg/1080p");
    // A command-line filter or a failed run can leave one side out, and then no table is printed.
    // The ratio is ffmpeg's time over ours: 12 ms against 6 ms prints 2.00x, so above 1 our chain
    // is the faster.
    if (ours != results().end() && theirs != results().end())
        std::printf("\n%-8s %14s %16s %8s\n%-8s %14.2f %16.2f %7.2fx\n", "canvas", "chain ms/frame",
                    "ffmpeg ms/frame", "ratio", "1080p", ours->second, theirs->second,
                    theirs->second / ours->second);
    return 0;
}
