/*
 * Decoded video rows are looked up in a small ring, decoded on a miss, and reached through a
 * thread-local pointer that nested scopes set and restore.
 */
#include "platform/image/RasterRowMemo.h"

#include "platform/image/RasterVideoRuns.h"

namespace divezuz::image_detail {

namespace {
thread_local VideoRowMemo* memoInScope = nullptr;
}

const F4* VideoRowMemo::row(const VideoRange& range, const VideoRange::Line& line, int first, int width,
                            int last) {
    // Rows match by address, not content, so a memo must not outlive the frame's pictures.
    for (const Row& kept : rows_)
        if (kept.luma == line.luma && kept.chroma == line.chroma && kept.first == first &&
            kept.width == width && kept.last == last)
            return kept.texels;
    Row& fresh = rows_[next_];
    // Hits leave this alone, so the oldest decode is overwritten first: after 31 comes 0.
    next_ = (next_ + 1) % kRows;
    fresh.luma = line.luma;
    fresh.chroma = line.chroma;
    fresh.first = first;
    fresh.width = width;
    fresh.last = last;
    // `width` may be at most kWidest, the room in `texels`.
    videoTexelRun(range, line, first, width, last, fresh.texels);
    return fresh.texels;
}

VideoRowMemoScope::VideoRowMemoScope(VideoRowMemo& memo) : outer_(memoInScope) {
    memoInScope = &memo;
}

VideoRowMemoScope::~VideoRowMemoScope() {
    // Scopes must end in reverse order of creation.
    memoInScope = outer_;
}

VideoRowMemo* VideoRowMemoScope::current() {
    return memoInScope;
}

} // namespace divezuz::image_detail
