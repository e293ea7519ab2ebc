#include "platform/pipewire/PipeWireVideoPixels.h"

#include <spa/param/video/raw.h>

#include <cstring>

namespace divezuz {

std::optional<VideoPixelOrder> VideoPixelOrder::fromSpaFormat(std::uint32_t spaFormat) {
    switch (spaFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
        return VideoPixelOrder{0, 1, 2, -1};
    case SPA_VIDEO_FORMAT_BGRA:
        return VideoPixelOrder{0, 1, 2, 3};
    case SPA_VIDEO_FORMAT_RGBx:
        return VideoPixelOrder{2, 1, 0, -1};
    case SPA_VIDEO_FORMAT_RGBA:
        return VideoPixelOrder{2, 1, 0, 3};
    case SPA_VIDEO_FORMAT_xRGB:
        return VideoPixelOrder{3, 2, 1, -1};
    case SPA_VIDEO_FORMAT_ARGB:
        return VideoPixelOrder{3, 2, 1, 0};
    case SPA_VIDEO_FORMAT_xBGR:
        return VideoPixelOrder{1, 2, 3, -1};
    case SPA_VIDEO_FORMAT_ABGR:
        return VideoPixelOrder{1, 2, 3, 0};
    default:
        return std::nullopt;
    }
}

namespace {

// Four pixels at a time as 32-bit lanes (little-endian: byte 0 is the low byte). A plain GCC vector
// type: one SSE register, which every x86-64 has, with no per-CPU code paths to keep.
using VideoLanes = std::uint32_t __attribute__((vector_size(16)));
constexpr int kVideoLanes = 4;

VideoLanes loadVideoLanes(const std::uint8_t* in) {
    VideoLanes v;
    std::memcpy(&v, in, sizeof(v));
    return v;
}

void storeVideoLanes(std::uint8_t* out, VideoLanes v) {
    std::memcpy(out, &v, sizeof(v));
}

bool allVideoLanesOpaque(VideoLanes v) {
    const VideoLanes missing = ~v & 0xff000000u;
    std::uint64_t words[2];
    std::memcpy(words, &missing, sizeof(words));
    return (words[0] | words[1]) == 0;
}

VideoLanes swapVideoRedBlue(VideoLanes v) {
    return ((v & 0xffu) << 16) | ((v >> 16) & 0xffu) | (v & 0xff00ff00u);
}

std::uint8_t scaledByVideoAlpha(unsigned value, unsigned alpha) {
    return static_cast<std::uint8_t>((value * alpha + 127) / 255);
}

void convertVideoPixels(VideoPixelOrder order, const std::uint8_t* in, std::uint8_t* out, int count) {
    for (int i = 0; i < count; ++i, in += 4, out += 4) {
        const unsigned alpha = order.alpha < 0 ? 255u : in[order.alpha];
        out[0] = scaledByVideoAlpha(in[order.blue], alpha);
        out[1] = scaledByVideoAlpha(in[order.green], alpha);
        out[2] = scaledByVideoAlpha(in[order.red], alpha);
        out[3] = static_cast<std::uint8_t>(alpha);
    }
}

constexpr VideoPixelOrder kVideoBGRx{0, 1, 2, -1};
constexpr VideoPixelOrder kVideoBGRA{0, 1, 2, 3};
constexpr VideoPixelOrder kVideoRGBx{2, 1, 0, -1};
constexpr VideoPixelOrder kVideoRGBA{2, 1, 0, 3};

} // namespace

void convertVideoRow(VideoPixelOrder order, const std::uint8_t* in, std::uint8_t* out, int width) {
    int x = 0;
    // The orders desktops send: whole lanes where the pixels are opaque, which screens nearly always are.
    const bool blueFirst = order == kVideoBGRx || order == kVideoBGRA;
    const bool redFirst = order == kVideoRGBx || order == kVideoRGBA;
    if (blueFirst || redFirst) {
        const bool keepsAlpha = order.alpha >= 0;
        for (; x + kVideoLanes <= width; x += kVideoLanes) {
            VideoLanes v = loadVideoLanes(in + x * 4);
            if (keepsAlpha && !allVideoLanesOpaque(v)) {
                convertVideoPixels(order, in + x * 4, out + x * 4, kVideoLanes);
                continue;
            }
            if (redFirst) v = swapVideoRedBlue(v);
            storeVideoLanes(out + x * 4, v | 0xff000000u);
        }
    }
    convertVideoPixels(order, in + x * 4, out + x * 4, width - x);
}

bool videoRowOpaque(const std::uint8_t* row, int width) {
    // The fourth bytes of the whole row gathered first, so that the loop has no branch to predict.
    VideoLanes all = ~VideoLanes{};
    int x = 0;
    for (; x + kVideoLanes <= width; x += kVideoLanes)
        all &= loadVideoLanes(row + x * 4);
    bool opaque = allVideoLanesOpaque(all);
    for (; x < width; ++x)
        opaque = opaque && row[x * 4 + 3] == 0xff;
    return opaque;
}

bool videoRowEquals(const std::uint8_t* row, const std::uint8_t* previous, int width, int coveredX,
                    int coveredWidth, const std::uint8_t* under) {
    if (coveredWidth <= 0) return std::memcmp(row, previous, std::size_t(width) * 4) == 0;
    const int after = coveredX + coveredWidth;
    return std::memcmp(row, previous, std::size_t(coveredX) * 4) == 0 &&
           std::memcmp(row + coveredX * 4, under, std::size_t(coveredWidth) * 4) == 0 &&
           std::memcmp(row + after * 4, previous + after * 4, std::size_t(width - after) * 4) == 0;
}

void blendVideoRow(std::uint8_t* row, const std::uint8_t* over, int width) {
    for (int i = 0; i < width; ++i, row += 4, over += 4) {
        const unsigned alpha = over[3];
        if (alpha == 0) continue;
        const unsigned keep = 255 - alpha;
        for (int c = 0; c < 4; ++c)
            row[c] = static_cast<std::uint8_t>(over[c] + (row[c] * keep + 127) / 255);
    }
}

} // namespace divezuz
