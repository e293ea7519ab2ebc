#pragma once
/// A still picture in CPU memory: 8-bit RGBA, sRGB, alpha premultiplied, rows from the top.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace divezuz {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; ///< width × height × 4 bytes, no row padding

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4, 0) {}

    std::size_t bytesPerRow() const { return std::size_t(width) * 4; }
    std::uint8_t* pixel(int x, int y) {
        return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
    bool operator==(const Bitmap&) const = default;
};

using BitmapRef = std::shared_ptr<const Bitmap>;

} // namespace divezuz
