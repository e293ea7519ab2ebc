#include "platform/pipewire/PipeWireVideoCursor.h"

#include <spa/buffer/meta.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace divezuz {

namespace {
constexpr std::size_t kVideoCursorPlane =
    std::size_t(PipeWireVideoCursor::kMaxSide) * PipeWireVideoCursor::kMaxSide * 4;
}

PipeWireVideoCursor::PipeWireVideoCursor()
    : bitmap_(kVideoCursorPlane), scratch_(kVideoCursorPlane), under_(kVideoCursorPlane) {}

// Processing thread.
bool PipeWireVideoCursor::read(const spa_meta_cursor* meta, std::size_t size) {
    if (!meta || size < sizeof(spa_meta_cursor) || meta->id == 0) return false;
    bool changed = !known_ || meta->position.x != x_ || meta->position.y != y_;
    known_ = true;
    x_ = meta->position.x;
    y_ = meta->position.y;
    // No bitmap: the pointer looks as before.
    if (meta->bitmap_offset < sizeof(spa_meta_cursor) || meta->bitmap_offset > size - sizeof(spa_meta_bitmap))
        return changed;
    const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(
        reinterpret_cast<const std::uint8_t*>(meta) + meta->bitmap_offset);
    if (bitmap->format == 0) return changed;
    const auto order = VideoPixelOrder::fromSpaFormat(bitmap->format);
    const int width = static_cast<int>(bitmap->size.width), height = static_cast<int>(bitmap->size.height);
    const std::size_t stride = bitmap->stride > 0 ? std::size_t(bitmap->stride) : 0;
    const std::size_t start = std::size_t(meta->bitmap_offset) + bitmap->offset;
    // A bitmap that is empty, too large or does not fit its metadata hides the pointer.
    const bool usable = order && bitmap->offset >= sizeof(spa_meta_bitmap) && width > 0 && height > 0 &&
                        width <= kMaxSide && height <= kMaxSide && stride >= std::size_t(width) * 4 &&
                        start + stride * std::size_t(height - 1) + std::size_t(width) * 4 <= size;
    if (!usable) {
        changed = changed || visible_;
        visible_ = false;
        return changed;
    }
    const auto* rows = reinterpret_cast<const std::uint8_t*>(meta) + start;
    const std::size_t rowBytes = std::size_t(width) * 4;
    bool same = visible_ && width == bitmapWidth_ && height == bitmapHeight_ && meta->hotspot.x == hotX_ &&
                meta->hotspot.y == hotY_;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = scratch_.data() + std::size_t(y) * kMaxSide * 4;
        convertVideoRow(*order, rows + std::size_t(y) * stride, out, width);
        same = same && std::memcmp(out, bitmap_.data() + std::size_t(y) * kMaxSide * 4, rowBytes) == 0;
    }
    std::swap(bitmap_, scratch_);
    bitmapWidth_ = width;
    bitmapHeight_ = height;
    hotX_ = meta->hotspot.x;
    hotY_ = meta->hotspot.y;
    visible_ = true;
    return changed || !same;
}

// Processing thread.
VideoPixelRect PipeWireVideoCursor::drawnRect(int width, int height, int originX, int originY) const {
    if (!known_ || !visible_) return {};
    const int left = x_ - hotX_ - originX, top = y_ - hotY_ - originY;
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(left + bitmapWidth_, width), y1 = std::min(top + bitmapHeight_, height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Processing thread.
bool PipeWireVideoCursor::wouldDraw(int width, int height, int originX, int originY) const {
    return !drawnRect(width, height, originX, originY).empty();
}

// Processing thread.
void PipeWireVideoCursor::draw(std::uint8_t* pixels, std::size_t stride, int width, int height, int originX,
                               int originY) {
    covered_ = drawnRect(width, height, originX, originY);
    if (covered_.empty()) return;
    const int left = x_ - hotX_ - originX, top = y_ - hotY_ - originY;
    const int x0 = covered_.x, y0 = covered_.y, x1 = x0 + covered_.width, y1 = y0 + covered_.height;
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = pixels + std::size_t(y) * stride + std::size_t(x0) * 4;
        std::memcpy(under_.data() + std::size_t(y - y0) * kMaxSide * 4, row, std::size_t(x1 - x0) * 4);
        blendVideoRow(row, bitmap_.data() + (std::size_t(y - top) * kMaxSide + std::size_t(x0 - left)) * 4,
                      x1 - x0);
    }
}

// Processing thread.
void PipeWireVideoCursor::restore(std::uint8_t* pixels, std::size_t stride) const {
    for (int y = 0; y < covered_.height; ++y)
        std::memcpy(pixels + std::size_t(covered_.y + y) * stride + std::size_t(covered_.x) * 4, under(y),
                    std::size_t(covered_.width) * 4);
}

} // namespace divezuz
