#pragma once
/// What the benches that race an in-process ffmpeg filter graph share: ending a parsed graph at its
/// sink, the scene's pictures as ffmpeg frames, and timing a graph's frames in process CPU time.

#include "bench/ComposeScene.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <cstring>

namespace divezuz::bench {

/// Ends a parsed graph's open output at a buffer sink named "out", frees the parse's lists and
/// configures the graph: the sink, or null when the graph does not configure.
inline AVFilterContext* finishGraph(AVFilterGraph* graph, AVFilterInOut*& inputs, AVFilterInOut*& outputs) {
    AVFilterContext* sink = nullptr;
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    avfilter_link(outputs->filter_ctx, unsigned(outputs->pad_idx), sink, 0);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return avfilter_graph_config(graph, nullptr) >= 0 ? sink : nullptr;
}

/// Takes the graph's next frame out of `sink` and lets it go: whether there was one.
inline bool takeFrame(AVFilterContext* sink) {
    AVFrame* out = av_frame_alloc();
    const bool got = av_buffersink_get_frame(sink, out) >= 0;
    av_frame_free(&out);
    return got;
}

/// One of sceneBitmaps as a 1920 × 1080 RGBA frame.
inline AVFrame* sceneFrame(int picture) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_RGBA;
    f->width = 1920;
    f->height = 1080;
    av_frame_get_buffer(f, 32);
    for (int y = 0; y < 1080; ++y)
        std::memcpy(f->data[0] + y * f->linesize[0], sceneBitmaps()[std::size_t(picture)]->pixel(0, y),
                    1920 * 4);
    return f;
}

/// Times `graph.frame(pts)` over the benchmark's iterations after one frame to warm up: process CPU
/// milliseconds per frame (the graph's threads included), or -1 with the state skipped when the graph
/// gives no frame.
template <typename Graph> double timeGraphFrames(benchmark::State& state, Graph& graph) {
    if (!graph.ok()) {
        state.SkipWithError("the ffmpeg filter graph could not be built");
        return -1;
    }
    std::int64_t pts = 0;
    graph.frame(pts++);
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state)
        if (!graph.frame(pts++)) {
            state.SkipWithError("the ffmpeg filter graph gave no frame");
            return -1;
        }
    const double perFrame = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
    state.counters["process_cpu_ms"] = benchmark::Counter(perFrame);
    return perFrame;
}

} // namespace divezuz::bench
