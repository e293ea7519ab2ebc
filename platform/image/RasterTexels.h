#pragma once
/// How the CPU renderer reads its sources' texels: each layout decoded to premultiplied linear RGBA as
/// it is read, and the map from picture positions to texel positions.

#include "platform/image/ImageRecipe.h"
#include "platform/image/RasterVector.h"
#include "platform/image/TransferTables.h"

#include <cmath>
#include <cstdint>

namespace divezuz::image_detail {

/// One texel in the working space (linear, premultiplied).
struct Texel {
    float r, g, b, a;
};

/// Picture position → texel position: tx = x·sx + ox, ty = y·sy + oy (texel centres at whole numbers).
struct TexelMap {
    Box box;
    int width, height;
    float sx, ox, sy, oy;
};

inline TexelMap topDownMap(int width, int height) {
    return {Box{0, 0, double(width), double(height)}, width, height, 1, -0.5f, -1, float(height) - 0.5f};
}

inline bool nearWhole(float v) {
    return std::fabs(v - std::nearbyint(v)) < 1e-3f;
}

/// Premultiplied sRGB bytes in the given order, decoded to the working space per texel.
struct EncodedBytes {
    const std::uint8_t* base;
    std::size_t bytesPerRow;
    int ri, gi, bi;
    const float* table;
    const std::uint8_t* row(int y) const { return base + std::size_t(y) * bytesPerRow; }
    Texel at(const std::uint8_t* line, int x) const {
        const std::uint8_t* p = line + std::size_t(x) * 4;
        const float* decode = table + std::size_t(p[3]) * 256;
        return {decode[p[ri]], decode[p[gi]], decode[p[bi]], float(p[3]) * (1.0f / 255.0f)};
    }
};

/// Raw bytes / 255, decoded only after filtering (a texture's bytes are filtered as they are).
struct RawBytes {
    const std::uint8_t* base;
    std::size_t bytesPerRow;
    const std::uint8_t* row(int y) const { return base + std::size_t(y) * bytesPerRow; }
    Texel at(const std::uint8_t* line, int x) const {
        const std::uint8_t* p = line + std::size_t(x) * 4;
        constexpr float k = 1.0f / 255.0f;
        return {float(p[0]) * k, float(p[1]) * k, float(p[2]) * k, float(p[3]) * k};
    }
};

/// BT.709 video-range NV12, each texel with the chroma of its 2 × 2 block, decoded to linear.
struct VideoRange {
    const std::uint8_t* luma;
    const std::uint8_t* chroma;
    std::size_t bytesPerRow;
    const TransferTables* tables;
    struct Line {
        const std::uint8_t* luma;
        const std::uint8_t* chroma;
    };
    Line row(int y) const {
        return {luma + std::size_t(y) * bytesPerRow, chroma + std::size_t(y / 2) * bytesPerRow};
    }
    /// The texel's sRGB-encoded values, before they are clamped and decoded.
    Texel encodedAt(const Line& line, int x) const {
        float l = (float(line.luma[x]) - 16.0f) * (1.0f / 219.0f);
        const std::uint8_t* c = line.chroma + std::size_t(x / 2) * 2;
        float cb = (float(c[0]) - 128.0f) * (1.0f / 224.0f), cr = (float(c[1]) - 128.0f) * (1.0f / 224.0f);
        return {l + 1.5748f * cr, l - 0.187324f * cb - 0.468124f * cr, l + 1.8556f * cb, 1.0f};
    }
    Texel at(const Line& line, int x) const {
        Texel e = encodedAt(line, x);
        return {lookUp(tables->toLinear, e.r), lookUp(tables->toLinear, e.g), lookUp(tables->toLinear, e.b),
                1.0f};
    }
};

/// lookUp on each lane, with the same arithmetic.
inline F4 lookUp4(const float* table, F4 v) {
    constexpr float steps = float(TransferTables::kSteps);
    const F4 t = choose(v <= splat(0), splat(0), choose(v >= splat(1), splat(steps), v * splat(steps)));
    const I4 i = __builtin_convertvector(t, I4);
    const F4 f = t - __builtin_convertvector(i, F4);
    const F4 low = {table[i[0]], table[i[1]], table[i[2]], table[i[3]]};
    const F4 high = {table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], table[i[3] + 1]};
    return low + (high - low) * f;
}

/// VideoRange, the three channels' curves looked up at once.
struct VideoTexels {
    VideoRange range;
    VideoRange::Line row(int y) const { return range.row(y); }
    F4 at(const VideoRange::Line& line, int x) const {
        const float l = (float(line.luma[x]) - 16.0f) * (1.0f / 219.0f);
        const std::uint8_t* c = line.chroma + std::size_t(x / 2) * 2;
        const float cb = (float(c[0]) - 128.0f) * (1.0f / 224.0f),
                    cr = (float(c[1]) - 128.0f) * (1.0f / 224.0f);
        F4 linear = lookUp4(range.tables->toLinear.data(),
                            F4{l + 1.5748f * cr, l - 0.187324f * cb - 0.468124f * cr, l + 1.8556f * cb, 0});
        linear[3] = 1.0f;
        return linear;
    }
};

/// Working-space floats, four to a texel.
struct Floats {
    const float* pixels;
    int width;
    const float* row(int y) const { return pixels + std::size_t(y) * std::size_t(width) * 4; }
    Texel at(const float* line, int x) const {
        const float* p = line + std::size_t(x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

} // namespace divezuz::image_detail
