#pragma once
/// Decoded rows of video frames kept while a band draws a frame: a clip's row under a run of spans is
/// read by the output rows on either side of it, which the same band draws one after the other.

#include "platform/image/RasterSpan.h"
#include "platform/image/RasterTexels.h"
#include "platform/image/RasterVector.h"

#include <cstdint>

namespace divezuz::image_detail {

class VideoRowMemo {
public:
    /// The widest run a row keeps: a clip drawn at a quarter of its size over a span.
    static constexpr int kWidest = 4 * kSpan;

    VideoRowMemo() = default;
    VideoRowMemo(const VideoRowMemo&) = delete;
    VideoRowMemo& operator=(const VideoRowMemo&) = delete;

    /// The `width` texels of `line` from column `first` on, each clamped to 0…last, decoded as
    /// videoTexelRun decodes them: kept ones when this band decoded them already, else decoded now into
    /// a place the next call does not take.
    const F4* row(const VideoRange& range, const VideoRange::Line& line, int first, int width, int last);

private:
    // Enough for the column runs of a clip filling a 1080p canvas, each kept from one row pair to the next.
    static constexpr int kRows = 32;
    struct Row {
        const std::uint8_t* luma = nullptr;
        const std::uint8_t* chroma = nullptr;
        int first = 0, width = 0, last = 0;
        F4 texels[kWidest];
    };
    Row rows_[kRows];
    int next_ = 0;
};

/// While it lives, the video rows that spans drawn on this thread decode are kept in `memo`; only for
/// one frame's drawing, whose pictures do not change under it.
class VideoRowMemoScope {
public:
    explicit VideoRowMemoScope(VideoRowMemo& memo);
    ~VideoRowMemoScope();
    VideoRowMemoScope(const VideoRowMemoScope&) = delete;
    VideoRowMemoScope& operator=(const VideoRowMemoScope&) = delete;

    /// The calling thread's memo, none outside a scope.
    static VideoRowMemo* current();

private:
    VideoRowMemo* outer_;
};

} // namespace divezuz::image_detail
