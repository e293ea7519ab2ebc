#include "platform/image/RasterSpan.h"
#include "platform/image/RasterTexels.h"
#include "platform/image/RasterVideoRuns.h"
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

/// Whether the positions step one texel along a row and sit on texel centres, so that each pixel is
/// one texel: the texel row and the first texel's column.
bool texelForTexel(const TexelMap& m, Coords c, int n, int& row, int& col) {
    if (!c.linear || n <= 0) return false;
    float tx0 = c.x[0] * m.sx + m.ox, ty0 = c.y[0] * m.sy + m.oy;
    float dx = n > 1 ? (c.x[n - 1] - c.x[0]) * m.sx / float(n - 1) : 1.0f;
    float dy = n > 1 ? (c.y[n - 1] - c.y[0]) * m.sy / float(n - 1) : 0.0f;
    if (!(std::fabs(dx - 1) < 1e-5f && std::fabs(dy) < 1e-5f && nearWhole(tx0) && nearWhole(ty0)))
        return false;
    row = std::clamp(int(std::nearbyint(ty0)), 0, m.height - 1);
    col = int(std::nearbyint(tx0));
    return true;
}

/// Whether the position lies inside the picture's box (outside it the picture is clear).
inline bool insideBox(const TexelMap& m, float x, float y) {
    return x >= float(m.box.x0) && y >= float(m.box.y0) && x < float(m.box.x1) && y < float(m.box.y1);
}

/// Texel for texel (see texelForTexel): `texel(line, x)` for each pixel inside the box.
template <typename Fetch, typename Read>
void texelRow(const Fetch& fetch, const Read& texel, const TexelMap& m, Coords c, int n, int row, int col,
              Pix out) {
    const float bx0 = float(m.box.x0), by0 = float(m.box.y0), bx1 = float(m.box.x1), by1 = float(m.box.y1);
    const auto line = fetch.row(row);
    for (int i = 0; i < n; ++i) {
        float x = c.x[i], y = c.y[i];
        if (!(x >= bx0 && y >= by0 && x < bx1 && y < by1)) {
            out.r[i] = out.g[i] = out.b[i] = out.a[i] = 0;
            continue;
        }
        Texel t = texel(line, std::clamp(col + i, 0, m.width - 1));
        out.r[i] = t.r;
        out.g[i] = t.g;
        out.b[i] = t.b;
        out.a[i] = t.a;
    }
}

// GL's bilinear filter: clamped texel indices, transparent outside the box. When the positions step
// one texel along a row and sit on texel centres, each pixel is one texel.
template <typename Fetch> void bilinear(const Fetch& fetch, const TexelMap& m, Coords c, int n, Pix out) {
    const float bx0 = float(m.box.x0), by0 = float(m.box.y0), bx1 = float(m.box.x1), by1 = float(m.box.y1);
    const int w = m.width, h = m.height;
    if (int row, col; texelForTexel(m, c, n, row, col)) {
        texelRow(
            fetch, [&](const auto& line, int x) { return fetch.at(line, x); }, m, c, n, row, col, out);
        return;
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

/// The bilinear filter over a video frame for a span along one texel row pair (a picture scaled but not
/// turned): the two rows' texels under the span decoded once each, eight at a time, where the filter
/// would decode four per pixel. The same floats as `bilinear` gives. False, leaving `out` alone, where
/// the span is not of that kind.
bool videoRowsBilinear(const VideoRange& fetch, const TexelMap& m, Coords c, int n, Pix out) {
    constexpr int most = 4 * kSpan + 2;
    if (!c.linear || n <= 0 || c.y[0] != c.y[n - 1]) return false;
    const float ty = c.y[0] * m.sy + m.oy;
    const int y0 = int(ty + 1.0f) - 1;
    const float txFirst = c.x[0] * m.sx + m.ox, txLast = c.x[n - 1] * m.sx + m.ox;
    const int lo = std::clamp(int(std::min(txFirst, txLast) + 1.0f) - 1, 0, m.width - 1);
    const int hi = std::clamp(int(std::max(txFirst, txLast) + 1.0f), 0, m.width - 1);
    if (!(ty > -1.0f) || hi - lo + 1 > most) return false;
    const int ya = std::clamp(y0, 0, m.height - 1), yb = std::clamp(y0 + 1, 0, m.height - 1);
    alignas(32) F4 rowA[most], rowB[most];
    videoTexelRun(fetch, fetch.row(ya), lo, hi - lo + 1, m.width - 1, rowA);
    videoTexelRun(fetch, fetch.row(yb), lo, hi - lo + 1, m.width - 1, rowB);
    const float fy = ty - float(y0);
    for (int i = 0; i < n; ++i) {
        float x = c.x[i], y = c.y[i];
        if (!insideBox(m, x, y)) {
            out.r[i] = out.g[i] = out.b[i] = out.a[i] = 0;
            continue;
        }
        float tx = x * m.sx + m.ox;
        int x0 = int(tx + 1.0f) - 1;
        float fx = tx - float(x0);
        int xa = std::clamp(x0, 0, m.width - 1) - lo, xb = std::clamp(x0 + 1, 0, m.width - 1) - lo;
        if (xa < 0 || xb > hi - lo || y != c.y[0]) {
            // Rounding put this pixel's texels outside the decoded run: read them as the filter does.
            Pix one = out.at(i);
            bilinear(fetch, m, c.at(i), 1, one);
            continue;
        }
        const F4 t00 = rowA[xa], t10 = rowA[xb], t01 = rowB[xa], t11 = rowB[xb];
        float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        out.r[i] = t00[0] * w00 + t10[0] * w10 + t01[0] * w01 + t11[0] * w11;
        out.g[i] = t00[1] * w00 + t10[1] * w10 + t01[1] * w01 + t11[1] * w11;
        out.b[i] = t00[2] * w00 + t10[2] * w10 + t01[2] * w01 + t11[2] * w11;
        out.a[i] = t00[3] * w00 + t10[3] * w10 + t01[3] * w01 + t11[3] * w11;
    }
    return true;
}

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
        if (int row, col; texelForTexel(map, coords, count, row, col)) {
            // A frame drawn at its own size: the run decoded eight texels at a time.
            alignas(32) F4 run[kSpan];
            videoTexelRun(fetch, fetch.row(row), col, count, map.width - 1, run);
            for (int i = 0; i < count; ++i) {
                const bool inside = insideBox(map, coords.x[i], coords.y[i]);
                out.r[i] = inside ? run[i][0] : 0;
                out.g[i] = inside ? run[i][1] : 0;
                out.b[i] = inside ? run[i][2] : 0;
                out.a[i] = inside ? run[i][3] : 0;
            }
        } else if (!videoRowsBilinear(fetch, map, coords, count, out)) {
            bilinear(fetch, map, coords, count, out);
        }
    } else {
        EncodedBytes fetch{
            b.baseAddress(0), b.bytesPerRow(0), 2, 1, 0, TransferTables::get().premultipliedByte.data()};
        bilinear(fetch, map, coords, count, out);
    }
}

bool sampleVideoEncoded(const Node& node, Coords coords, int count, Pix out) {
    const PixelBuffer& b = *node.pixelBuffer->buffer;
    if (b.format() != PixelFormat::nv12VideoRange) return false;
    const TexelMap map = topDownMap(b.width(), b.height());
    int row, col;
    if (!texelForTexel(map, coords, count, row, col)) return false;
    VideoRange fetch{b.baseAddress(0), b.baseAddress(1), b.bytesPerRow(0), &TransferTables::get()};
    // The whole run read at once, then what lies outside the frame cleared: the positions advance by one
    // step, so with both ends inside the frame every one is.
    videoEncodedRun(fetch, fetch.row(row), col, count, map.width - 1, out);
    auto inside = [&](int i) { return insideBox(map, coords.x[i], coords.y[i]); };
    if (inside(0) && inside(count - 1)) return true;
    for (int i = 0; i < count; ++i)
        if (!inside(i)) out.r[i] = out.g[i] = out.b[i] = out.a[i] = 0;
    return true;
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
