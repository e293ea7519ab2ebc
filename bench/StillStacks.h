#pragma once
/// Stacks of still pictures scaled into boxes over black, the top one moving along its row or not,
/// drawn by the image layer and by an ffmpeg filter graph doing the same work (bilinear scaling,
/// `overlay` with `repeatlast=0`, NV12 out): a like-for-like pair for process CPU time on the same
/// pinned cores.

#include "bench/ComposeScene.h"
#include "bench/FfmpegGraphs.h"

#include <fmt/core.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <string>
#include <vector>

namespace divezuz::bench {

/// A picture (one of sceneBitmaps) scaled into a box of whole, even pixels.
struct StillBox {
    int picture;
    int x, y, w, h;
};

struct StillStack {
    std::string name;
    int width, height;
    std::vector<StillBox> boxes; ///< bottom first
    bool movingTop = false;      ///< the top box moves right by kStep pixels a frame, round the canvas
};

/// How far a moving top box goes in a frame: whole, even pixels, so that both sides place it alike.
constexpr int kStep = 8;

/// Where box `b` of `stack` stands in frame `frame` (the first is 0).
inline int boxX(const StillStack& stack, const StillBox& b, std::int64_t frame) {
    if (!stack.movingTop || &b != &stack.boxes.back()) return b.x;
    return int((b.x + frame * kStep) % (stack.width - b.w));
}

/// A canvas-filling picture under three smaller ones.
inline StillStack fourStills(const char* name, int width, int height) {
    auto even = [](double v) { return int(v) & ~1; };
    return {name,
            width,
            height,
            {{0, 0, 0, width, height},
             {1, even(width * 0.05), even(height * 0.05), even(width * 0.4), even(height * 0.4)},
             {2, even(width * 0.5), even(height * 0.3), even(width * 0.45), even(height * 0.45)},
             {3, even(width * 0.3), even(height * 0.55), even(width * 0.35), even(height * 0.35)}}};
}

/// Sixteen pictures, each a ninth of the canvas, in a cascade from the top left.
inline StillStack sixteenStills(int width, int height) {
    StillStack stack{"16stills-1920x1080", width, height, {}};
    for (int i = 0; i < 16; ++i)
        stack.boxes.push_back(
            {i % 4, (i * width / 24) & ~1, (i * height / 24) & ~1, width / 3 & ~1, height / 3 & ~1});
    return stack;
}

/// The sixteen under a picture a third of the canvas wide, moving along the middle row.
inline StillStack sixteenStillsUnderAMovingPicture(int width, int height) {
    StillStack stack = sixteenStills(width, height);
    stack.name = "16stills+moving-1920x1080";
    stack.boxes.push_back({1, 0, height / 3 & ~1, width / 3 & ~1, height / 3 & ~1});
    stack.movingTop = true;
    return stack;
}

/// Frame `index` of the stack (the first is 0).
inline Image stillStackImage(const StillStack& stack, std::int64_t index = 0) {
    static const std::vector<Image> pictures = [] {
        std::vector<Image> v;
        for (const auto& b : sceneBitmaps())
            v.push_back(Image::fromBitmap(b));
        return v;
    }();
    const Rect canvas(0, 0, stack.width, stack.height);
    Image frame = Image::constant(Color::black()).croppedTo(canvas);
    for (const StillBox& b : stack.boxes) {
        const Image& picture = pictures[std::size_t(b.picture)];
        const Rect source = picture.extent();
        // Rows from the bottom in the image's space.
        const double y = stack.height - b.y - b.h;
        frame = picture
                    .transformedBy(AffineTransform::scale(b.w / source.width(), b.h / source.height())
                                       .concatenating(AffineTransform::translation(boxX(stack, b, index), y)))
                    .croppedTo(canvas)
                    .compositedOver(frame);
    }
    return frame;
}

/// The stack as an ffmpeg graph. The naive peer feeds each picture every frame, scales it with the
/// bilinear filter and lays it over the frame below it in RGB. The fair one (`scaleOnce`), as a careful
/// ffmpeg user would write it, feeds each picture once, scales it once and lays the held still over
/// each frame in YUV.
class FfmpegStillStack {
public:
    explicit FfmpegStillStack(const StillStack& stack, bool scaleOnce = false) : scaleOnce_(scaleOnce) {
        graph_ = avfilter_graph_alloc();
        std::string description = fmt::format("color=c=black:s={}x{}:r=30,format={}[bg0];", stack.width,
                                              stack.height, scaleOnce ? "yuv420p" : "rgba");
        const int n = int(stack.boxes.size());
        for (int i = 0; i < n; ++i) {
            const StillBox& b = stack.boxes[std::size_t(i)];
            // The moving box's place from the frame's number, as boxX has it.
            const std::string x = stack.movingTop && i == n - 1 ? fmt::format("'mod({}+n*{},{})':eval=frame",
                                                                              b.x, kStep, stack.width - b.w)
                                                                : std::to_string(b.x);
            description +=
                fmt::format("[in{0}]scale={1}:{2}:flags=bilinear,format={6}[l{0}];"
                            "[bg{0}][l{0}]overlay=x={3}:y={4}:{7}[bg{5}];",
                            i, b.w, b.h, x, b.y, i + 1, scaleOnce ? "yuva420p" : "rgba",
                            scaleOnce ? "eof_action=repeat" : "format=rgb:repeatlast=0:shortest=1");
        }
        description += fmt::format("[bg{}]format=nv12[out]", n);
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        if (avfilter_graph_parse2(graph_, description.c_str(), &inputs, &outputs) < 0) return;
        sources_.resize(std::size_t(n));
        for (AVFilterInOut* io = inputs; io; io = io->next) {
            const int index = std::stoi(std::string(io->name).substr(2));
            const std::string args = fmt::format(
                "video_size=1920x1080:pix_fmt={}:time_base=1/30:pixel_aspect=1/1", int(AV_PIX_FMT_RGBA));
            avfilter_graph_create_filter(&sources_[std::size_t(index)], avfilter_get_by_name("buffer"),
                                         io->name, args.c_str(), nullptr, graph_);
            avfilter_link(sources_[std::size_t(index)], 0, io->filter_ctx, unsigned(io->pad_idx));
        }
        sink_ = finishGraph(graph_, inputs, outputs);
        ok_ = sink_ != nullptr;
        for (const StillBox& b : stack.boxes)
            frames_.push_back(sceneFrame(b.picture));
    }
    ~FfmpegStillStack() {
        for (auto* f : frames_)
            av_frame_free(&f);
        avfilter_graph_free(&graph_);
    }
    FfmpegStillStack(const FfmpegStillStack&) = delete;
    FfmpegStillStack& operator=(const FfmpegStillStack&) = delete;

    bool ok() const { return ok_; }

    /// Feeds every picture for frame `pts` (the fair graph: for its first frame only, then ends the
    /// pictures' inputs, and overlay holds them) and takes the composed frame out.
    bool frame(std::int64_t pts) {
        if (!scaleOnce_ || !fed_) {
            for (std::size_t i = 0; i < frames_.size(); ++i) {
                frames_[i]->pts = pts;
                if (av_buffersrc_add_frame_flags(sources_[i], frames_[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
                    return false;
                if (scaleOnce_ && av_buffersrc_close(sources_[i], pts + 1, 0) < 0) return false;
            }
            fed_ = true;
        }
        return takeFrame(sink_);
    }

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::vector<AVFilterContext*> sources_;
    std::vector<AVFrame*> frames_;
    bool ok_ = false;
    bool scaleOnce_ = false;
    bool fed_ = false;
};

} // namespace divezuz::bench
