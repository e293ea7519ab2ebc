#pragma once
/// The picture the benchmarks' moving game shows: a tiled, shaded pattern larger than the window that
/// scrolls under it a few pixels every frame, so that every pixel of the window changes from one frame to
/// the next, as a game's full redraw does. The game draws it and the show benchmark converts the same
/// frames with libswscale for scale.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace divezuz::bench {

class GamePattern {
public:
    /// The pattern repeats every kPeriod pixels across and down, so a window onto it may start anywhere
    /// in the first kPeriod columns and rows.
    static constexpr int kPeriod = 256;

    /// Room for windows of `width` × `height` at every offset.
    GamePattern(int width, int height)
        : width_(width), height_(height), stride_(std::size_t(width + kPeriod) * 4),
          pixels_(stride_ * std::size_t(height + kPeriod)) {
        // Tiles of 32 pixels in eight colours, each shaded across its diagonal: flat areas, edges and
        // gradients, as a game's picture has, for the encoder to work on.
        static constexpr std::uint8_t palette[8][3] = {{200, 60, 40},  {40, 160, 70},  {30, 80, 190},
                                                       {220, 190, 50}, {150, 40, 160}, {40, 170, 180},
                                                       {230, 120, 30}, {90, 90, 90}};
        for (int y = 0; y < height + kPeriod; ++y) {
            std::uint8_t* row = pixels_.data() + std::size_t(y) * stride_;
            for (int x = 0; x < width + kPeriod; ++x) {
                const int tileX = (x / 32) % 8, tileY = (y / 32) % 8;
                const std::uint8_t* c = palette[(tileX + 3 * tileY) % 8];
                const int shade = (x % 32 + y % 32) * 2;
                std::uint8_t* p = row + std::size_t(x) * 4;
                p[0] = std::uint8_t((c[2] + shade) / 2 + 20); // blue
                p[1] = std::uint8_t((c[1] + shade) / 2 + 20);
                p[2] = std::uint8_t((c[0] + shade) / 2 + 20);
                p[3] = 255;
            }
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }
    /// Width and height of the whole pattern, in pixels.
    int patternWidth() const { return width_ + kPeriod; }
    int patternHeight() const { return height_ + kPeriod; }
    /// Bytes per row of the pattern.
    std::size_t stride() const { return stride_; }
    /// The whole pattern, BGRA (X's 24-bit ZPixmap order), opaque.
    const std::uint8_t* pixels() const { return pixels_.data(); }

    /// Where frame `index`'s window starts in the pattern: it moves 7 pixels right and 3 down a frame.
    static int frameX(long index) { return int((index * 7) % kPeriod); }
    static int frameY(long index) { return int((index * 3) % kPeriod); }
    /// The first byte of frame `index`, whose rows are stride() apart.
    const std::uint8_t* frame(long index) const {
        return pixels_.data() + std::size_t(frameY(index)) * stride_ + std::size_t(frameX(index)) * 4;
    }

private:
    int width_, height_;
    std::size_t stride_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace divezuz::bench
