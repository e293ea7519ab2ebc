#pragma once
/// The pointer a shared screen's stream sends beside its pictures (cursor metadata): its bitmap and
/// place, drawn into our frames, and what it covered kept so that a frame can be compared or redrawn
/// without it. Memory is reserved up front: everything here runs on the processing thread.

#include "platform/pipewire/PipeWireVideoPixels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct spa_meta_cursor;

namespace divezuz {

class PipeWireVideoCursor {
public:
    /// Larger pointers than this are not drawn.
    static constexpr int kMaxSide = 256;

    PipeWireVideoCursor();

    /// Takes a buffer's cursor metadata (`size` bytes); true when the pointer would now look
    /// different or stand elsewhere. An id of 0 carries nothing new.
    bool read(const spa_meta_cursor* meta, std::size_t size);

    /// Draws the pointer over the frame `pixels` (premultiplied BGRA rows of `stride` bytes, `width` ×
    /// `height`) whose top-left is at (`originX`, `originY`) of the stream, first keeping what it covers.
    void draw(std::uint8_t* pixels, std::size_t stride, int width, int height, int originX, int originY);
    /// Whether draw would put the pointer anywhere on such a frame.
    bool wouldDraw(int width, int height, int originX, int originY) const;
    /// Puts back into `pixels` what the last draw covered (the frame copied from the one drawn into).
    void restore(std::uint8_t* pixels, std::size_t stride) const;

    /// Where the last draw went, in frame pixels; empty when nothing was drawn.
    const VideoPixelRect& covered() const { return covered_; }
    /// What the last draw covered in row `row` of covered().
    const std::uint8_t* under(int row) const { return under_.data() + std::size_t(row) * kMaxSide * 4; }

    /// Forgets the last draw (the frame it went into is no longer compared with).
    void forgetDraw() { covered_ = {}; }

private:
    VideoPixelRect drawnRect(int width, int height, int originX, int originY) const;

    std::vector<std::uint8_t> bitmap_;  // premultiplied BGRA, kMaxSide a row
    std::vector<std::uint8_t> scratch_; // a new bitmap before it is compared with bitmap_
    std::vector<std::uint8_t> under_;
    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    int hotX_ = 0;
    int hotY_ = 0;
    int x_ = 0;
    int y_ = 0;
    bool known_ = false; // a position was ever sent
    bool visible_ = false;
    VideoPixelRect covered_;
};

} // namespace divezuz
