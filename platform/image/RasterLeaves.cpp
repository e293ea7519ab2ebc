#include "platform/image/RasterSpan.h"
#include "platform/image/TransferTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Leaves of the CPU renderer. 8-bit sources are decoded per texel as they are read, not converted
// whole every frame: most layers read only part of their picture, and a decode is a table lookup.

namespace divezuz::image_detail {

void Pix::clear(int count) const {
    fill(count, 0, 0, 0, 0);
}

void Pix::fill(int count, float cr, float cg, float cb, float ca) const {
    for (int i = 0; i < count; ++i) {
        r[i] = cr;
        g[i] = cg;
        b[i] = cb;
        a[i] = ca;
    }
}

namespace {

struct Texel {
    float r, g, b, a;
};

/// Picture position → texel position: tx = x·sx + ox, ty = y·sy + oy (texel centres at whole numbers).
struct TexelMap {
    Box box;
    int width, height;
    float sx, ox, sy, oy;
};

TexelMap topDownMap(int width, int height) {
    return {Box{0, 0, double(width), double(height)}, width, height, 1, -0.5f, -1, float(height) - 0.5f};
}

bool nearWhole(float v) {
    return std::fabs(v - std::nearbyint(v)) < 1e-3f;
}

// GL's bilinear filter: clamped texel indices, transparent outside the box. When the positions step
// one texel along a row and sit on texel centres, each pixel is one texel.
template <typename Fetch> void bilinear(const Fetch& fetch, const TexelMap& m, Coords c, int n, Pix out) {
    const float bx0 = float(m.box.x0), by0 = float(m.box.y0), bx1 = float(m.box.x1), by1 = float(m.box.y1);
    const int w = m.width, h = m.height;
    if (c.linear && n > 0) {
        float tx0 = c.x[0] * m.sx + m.ox, ty0 = c.y[0] * m.sy + m.oy;
        float dx = n > 1 ? (c.x[n - 1] - c.x[0]) * m.sx / float(n - 1) : 1.0f;
        float dy = n > 1 ? (c.y[n - 1] - c.y[0]) * m.sy / float(n - 1) : 0.0f;
        if (std::fabs(dx - 1) < 1e-5f && std::fabs(dy) < 1e-5f && nearWhole(tx0) && nearWhole(ty0)) {
            const auto row = fetch.row(std::clamp(int(std::nearbyint(ty0)), 0, h - 1));
            const int ix0 = int(std::nearbyint(tx0));
            for (int i = 0; i < n; ++i) {
                float x = c.x[i], y = c.y[i];
                if (!(x >= bx0 && y >= by0 && x < bx1 && y < by1)) {
                    out.r[i] = out.g[i] = out.b[i] = out.a[i] = 0;
                    continue;
                }
                Texel t = fetch.at(row, std::clamp(ix0 + i, 0, w - 1));
                out.r[i] = t.r;
                out.g[i] = t.g;
                out.b[i] = t.b;
                out.a[i] = t.a;
            }
            return;
        }
    }
    for (int i = 0; i < n; ++i) {
        float x = c.x[i], y = c.y[i];
        if (!(x >= bx0 && y >= by0 && x < bx1 && y < by1)) {
            out.r[i] = out.g[i] = out.b[i] = out.a[i] = 0;
            continue;
        }
        // Inside the box a texel position is above -1, so truncation after a shift of one floors it.
        float tx = x * m.sx + m.ox, ty = y * m.sy + m.oy;
        int x0 = int(tx + 1.0f) - 1, y0 = int(ty + 1.0f) - 1;
        float fx = tx - float(x0), fy = ty - float(y0);
        int xa = std::clamp(x0, 0, w - 1), xb = std::clamp(x0 + 1, 0, w - 1);
        int ya = std::clamp(y0, 0, h - 1), yb = std::clamp(y0 + 1, 0, h - 1);
        const auto rowA = fetch.row(ya), rowB = fetch.row(yb);
        Texel t00 = fetch.at(rowA, xa), t10 = fetch.at(rowA, xb), t01 = fetch.at(rowB, xa),
              t11 = fetch.at(rowB, xb);
        float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        out.r[i] = t00.r * w00 + t10.r * w10 + t01.r * w01 + t11.r * w11;
        out.g[i] = t00.g * w00 + t10.g * w10 + t01.g * w01 + t11.g * w11;
        out.b[i] = t00.b * w00 + t10.b * w10 + t01.b * w01 + t11.b * w11;
        out.a[i] = t00.a * w00 + t10.a * w10 + t01.a * w01 + t11.a * w11;
    }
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
    Texel at(const Line& line, int x) const {
        float l = (float(line.luma[x]) - 16.0f) * (1.0f / 219.0f);
        const std::uint8_t* c = line.chroma + std::size_t(x / 2) * 2;
        float cb = (float(c[0]) - 128.0f) * (1.0f / 224.0f), cr = (float(c[1]) - 128.0f) * (1.0f / 224.0f);
        return {lookUp(tables->toLinear, l + 1.5748f * cr),
                lookUp(tables->toLinear, l - 0.187324f * cb - 0.468124f * cr),
                lookUp(tables->toLinear, l + 1.8556f * cb), 1.0f};
    }
};

struct Floats {
    const float* pixels;
    int width;
    const float* row(int y) const { return pixels + std::size_t(y) * std::size_t(width) * 4; }
    Texel at(const float* line, int x) const {
        const float* p = line + std::size_t(x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

} // namespace

void sampleBitmap(const Node& node, Coords coords, int count, Pix out) {
    const Bitmap& b = *node.bitmap->bitmap;
    EncodedBytes fetch{
        b.pixels.data(), b.bytesPerRow(), 0, 1, 2, TransferTables::get().premultipliedByte.data()};
    bilinear(fetch, topDownMap(b.width, b.height), coords, count, out);
}

void samplePixelBuffer(const Node& node, Coords coords, int count, Pix out) {
    const PixelBuffer& b = *node.pixelBuffer->buffer;
    const TexelMap map = topDownMap(b.width(), b.height());
    if (b.format() == PixelFormat::nv12VideoRange) {
        VideoRange fetch{b.baseAddress(0), b.baseAddress(1), b.bytesPerRow(0), &TransferTables::get()};
        bilinear(fetch, map, coords, count, out);
    } else {
        EncodedBytes fetch{
            b.baseAddress(0), b.bytesPerRow(0), 2, 1, 0, TransferTables::get().premultipliedByte.data()};
        bilinear(fetch, map, coords, count, out);
    }
}

void sampleTexture(const Node& node, Coords coords, int count, Pix out) {
    const TextureSource& t = *node.texture;
    const Bitmap* copy = t.cpuCopy.get();
    if (!copy || copy->width != t.width || copy->height != t.height || t.width <= 0 || t.height <= 0) {
        out.clear(count);
        return;
    }
    RawBytes fetch{copy->pixels.data(), copy->bytesPerRow()};
    bilinear(fetch, topDownMap(t.width, t.height), coords, count, out);
    const TransferTables& tables = TransferTables::get();
    for (int i = 0; i < count; ++i) {
        float a = out.a[i];
        if (a <= 0) {
            out.r[i] = out.g[i] = out.b[i] = out.a[i] = 0;
            continue;
        }
        float inv = 1.0f / a;
        out.r[i] = lookUp(tables.toLinear, std::min(out.r[i] * inv, 1.0f)) * a;
        out.g[i] = lookUp(tables.toLinear, std::min(out.g[i] * inv, 1.0f)) * a;
        out.b[i] = lookUp(tables.toLinear, std::min(out.b[i] * inv, 1.0f)) * a;
    }
}

void sampleGrid(const RasterGrid& grid, Coords coords, int count, Pix out) {
    if (grid.width <= 0 || grid.height <= 0) {
        out.clear(count);
        return;
    }
    TexelMap map{
        grid.box, grid.width, grid.height, 1, float(-grid.box.x0 - 0.5), 1, float(-grid.box.y0 - 0.5)};
    bilinear(Floats{grid.pixels.data(), grid.width}, map, coords, count, out);
}

} // namespace divezuz::image_detail
