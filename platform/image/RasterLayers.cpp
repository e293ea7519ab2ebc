#include "platform/image/RasterLayers.h"

#include "platform/image/RasterOutput.h"
#include "platform/image/RasterRowMemo.h"
#include "platform/image/RasterSamples.h"
#include "platform/image/RasterTexels.h"
#include "platform/image/RasterVector.h"
#include "platform/image/RasterVideoRuns.h"
#include "platform/image/RasterWide.h"
#include "platform/image/TransferTables.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

// The layers are composed from the top down, each under what is above it, so that pixels already
// opaque ask nothing of the layers below. A fast layer runs in two passes over its part of the span:
// positions, crops and mask four pixels at a time, then the texels fetched and blended pixel by pixel.
// The arithmetic is the general evaluator's, step for step, so both paths draw the same picture.

namespace divezuz::image_detail {

namespace {

/// The smallest float ≥ v: a float position compares with it as with v.
float boundAbove(double v) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (v == -inf) return -std::numeric_limits<float>::infinity();
    if (v < -double(FLT_MAX)) return -FLT_MAX;
    if (v > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
    float f = float(v);
    if (double(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

void unbounded(LayerSpace& s) {
    s.x0 = s.y0 = -std::numeric_limits<float>::infinity();
    s.x1 = s.y1 = std::numeric_limits<float>::infinity();
}

bool clipTo(LayerSpace& s, const Box& box) {
    if (std::isnan(box.x0) || std::isnan(box.y0) || std::isnan(box.x1) || std::isnan(box.y1)) return false;
    s.x0 = std::max(s.x0, boundAbove(box.x0));
    s.y0 = std::max(s.y0, boundAbove(box.y0));
    s.x1 = std::min(s.x1, boundAbove(box.x1));
    s.y1 = std::min(s.y1, boundAbove(box.y1));
    return true;
}

bool maskFrom(const Node& blend, FlatLayer& f) {
    const Node& mask = *blend.inputs[2];
    if (f.maskSpace >= 0 || blend.inputs[1]->step != Step::empty || mask.step != Step::roundedRect ||
        mask.values.size() < 5)
        return false;
    const Box& b = mask.box;
    f.maskHx = float((b.x1 - b.x0) / 2);
    f.maskHy = float((b.y1 - b.y0) / 2);
    f.maskCx = float(b.x0) + f.maskHx;
    f.maskCy = float(b.y0) + f.maskHy;
    f.maskRadius = std::clamp(mask.values[0], 0.0f, std::min(f.maskHx, f.maskHy));
    std::copy(mask.values.begin() + 1, mask.values.begin() + 5, f.maskColor);
    f.maskAlpha = blend.mode == 1;
    f.maskSpace = f.spaces - 1;
    return true;
}

enum class Flat { fast, group, general };

/// Reads down from `at` to its source, adding to `f`; a group (layers composed source-over) under
/// nothing but placements and crops is handed back in `group` to be flattened layer by layer.
Flat flattenFrom(const Node* at, const RasterLevel& level, FlatLayer& f, const Node*& group) {
    for (;;) {
        LayerSpace& s = f.space[f.spaces - 1];
        switch (at->step) {
        case Step::crop:
            if (!clipTo(s, at->box)) return Flat::general;
            break;
        case Step::transform: {
            if (f.spaces == FlatLayer::kMaxSpaces) return Flat::general;
            LayerSpace& next = f.space[f.spaces++];
            const Affine& m = at->inverse;
            next.a = float(m.a);
            next.b = float(m.b);
            next.c = float(m.c);
            next.d = float(m.d);
            next.tx = float(m.tx);
            next.ty = float(m.ty);
            next.back = at->affine;
            unbounded(next);
            break;
        }
        case Step::colorMatrix:
            if (!onlyScalesAlpha(*at)) return Flat::general;
            f.opacity *= at->values[15];
            f.faded = true;
            break;
        case Step::blendMask:
            if (!maskFrom(*at, f)) return Flat::general;
            break;
        case Step::bitmap: {
            const Bitmap& b = *at->bitmap->bitmap;
            f.still = &at->bitmap->bitmap;
            f.base = b.pixels.data();
            f.bytesPerRow = b.bytesPerRow();
            f.width = b.width;
            f.height = b.height;
            f.oy = float(f.height) - 0.5f;
            return clipTo(s, Box{0, 0, double(b.width), double(b.height)}) ? Flat::fast : Flat::general;
        }
        case Step::constant:
            if (at->values.size() < 4) return Flat::general;
            f.solid = true;
            std::copy(at->values.begin(), at->values.begin() + 4, f.color);
            f.width = f.height = 1;
            return Flat::fast;
        case Step::texture: {
            const TextureSource& t = *at->texture;
            const Bitmap* copy = t.cpuCopy.get();
            if (!copy || copy->width != t.width || copy->height != t.height || t.width <= 0 || t.height <= 0)
                return Flat::general;
            f.filteredEncoded = true;
            f.still = &t.cpuCopy;
            f.base = copy->pixels.data();
            f.bytesPerRow = copy->bytesPerRow();
            f.width = t.width;
            f.height = t.height;
            f.oy = float(f.height) - 0.5f;
            return clipTo(s, Box{0, 0, double(t.width), double(t.height)}) ? Flat::fast : Flat::general;
        }
        case Step::pixelBuffer: {
            const PixelBuffer& b = *at->pixelBuffer->buffer;
            f.video = b.format() == PixelFormat::nv12VideoRange;
            f.base = b.baseAddress(0);
            f.chroma = f.video ? b.baseAddress(1) : nullptr;
            f.bytesPerRow = b.bytesPerRow(0);
            f.width = b.width();
            f.height = b.height();
            f.ri = f.video ? 0 : 2;
            f.bi = f.video ? 2 : 0;
            f.oy = float(f.height) - 0.5f;
            return clipTo(s, Box{0, 0, double(b.width()), double(b.height())}) ? Flat::fast : Flat::general;
        }
        case Step::materialize: {
            // Worked out already (a filtered source's kept intermediate, say), it is read as a picture
            // is, at the texel positions sampleGrid reads it at; one worked out where it is read is not.
            const RasterGrid* g = at == level.inPlace ? nullptr : level.find(at);
            if (!g || g->width <= 0 || g->height <= 0) return Flat::general;
            f.floats = g->pixels.data();
            f.width = g->width;
            f.height = g->height;
            f.ox = float(-g->box.x0 - 0.5);
            f.sy = 1;
            f.oy = float(-g->box.y0 - 0.5);
            return clipTo(s, g->box) ? Flat::fast : Flat::general;
        }
        case Step::sourceOver:
            // Placements and crops apply to each layer of a group alike; an opacity or a mask does not.
            if (f.faded || f.maskSpace >= 0) return Flat::general;
            group = at;
            return Flat::group;
        default:
            return Flat::general;
        }
        if (at->inputs.empty()) return Flat::general;
        at = at->inputs[0].get();
    }
}

/// Where on the canvas a fast layer's crops and mask may let anything through, a pixel wider on each
/// side than its float positions could tell apart: its reach, narrowed, so that a small layer in a
/// placed group asks nothing of the rows and columns it leaves alone.
Box narrowedReach(const FlatLayer& f) {
    Box box = Box::infinite();
    for (int s = f.spaces - 1; s >= 0; --s) {
        const LayerSpace& m = f.space[s];
        box = box.intersect(Box{m.x0, m.y0, m.x1, m.y1});
        if (s == f.maskSpace)
            box = box.intersect(
                Box{f.maskCx - f.maskHx, f.maskCy - f.maskHy, f.maskCx + f.maskHx, f.maskCy + f.maskHy}
                    .outset(1, 1));
        if (s > 0) box = m.back.map(box);
        if (std::isnan(box.x0) || std::isnan(box.y0) || std::isnan(box.x1) || std::isnan(box.y1))
            return f.reach;
    }
    return f.reach.intersect(box.outset(1, 1));
}

/// A still picture read other than texel for texel, whose filtering and decoding cost more than a kept
/// sample, and whose samples 8 bits a channel hold: no mask colour or opacity takes them past one.
bool worthSampling(const FlatLayer& f) {
    if (!f.fast || f.solid || f.video || !f.still || !*f.still) return false;
    if (!(f.opacity >= 0 && f.opacity <= 1)) return false;
    if (f.maskSpace >= 0)
        for (const float c : f.maskColor)
            if (!(c >= 0 && c <= 1)) return false;
    for (int s = 1; s < f.spaces; ++s) {
        const LayerSpace& m = f.space[s];
        if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1) return true;
    }
    return false;
}

/// Adds `node`, seen through the placements and crops of `prefix`, to the stack as fast layers (a
/// group as its layers); false, with the stack as it was, when some part of it is not of that kind.
bool addLayer(const Node& node, const RasterLevel& level, const FlatLayer& prefix, LayerStack& stack,
              int depth) {
    // One place stays free for a layer the general evaluator draws.
    if (stack.count >= LayerStack::kMaxLayers - 1 || depth > 8) return false;
    FlatLayer& f = stack.layers[stack.count];
    f = prefix;
    if (!clipTo(f.space[f.spaces - 1], node.extent)) return false;
    const Node* group = nullptr;
    const Flat kind = flattenFrom(&node, level, f, group);
    if (kind == Flat::fast) {
        f.fast = true;
        f.sampled = worthSampling(f);
        f.reach = narrowedReach(f);
        ++stack.count;
        return true;
    }
    if (kind == Flat::general) return false;
    const FlatLayer inner = f;
    const int mark = stack.count;
    for (const Node* at = group;;) {
        const bool more = at->step == Step::sourceOver;
        const Node& layer = more ? *at->inputs[0] : *at;
        if (layer.step != Step::empty && !addLayer(layer, level, inner, stack, depth + 1)) {
            stack.count = mark;
            return false;
        }
        if (!more) break;
        at = at->inputs[1].get();
    }
    return true;
}

/// Where each pixel of a fast layer's span reads its source: the coverage its crops and mask leave
/// (0 outside), the bilinear taps and weights, and the positions in the source's space.
struct Taps {
    alignas(16) float coverage[kSpan];
    alignas(16) float x[kSpan];
    alignas(16) float y[kSpan];
    alignas(16) float w00[kSpan];
    alignas(16) float w10[kSpan];
    alignas(16) float w01[kSpan];
    alignas(16) float w11[kSpan];
    alignas(16) std::int32_t xa[kSpan];
    alignas(16) std::int32_t xb[kSpan];
    alignas(16) std::int32_t ya[kSpan];
    alignas(16) std::int32_t yb[kSpan];
    /// Placed by computeRowPlaces: every pixel at the same `y`, and whether the crops let that row through.
    bool oneRow = false;
    bool rowInside = false;
};

F4 maskCoverage(const FlatLayer& f, F4 x, F4 y) {
    const F4 r = splat(f.maskRadius), zero = splat(0);
    const F4 qx = absolute(x - splat(f.maskCx)) - splat(f.maskHx) + r;
    const F4 qy = absolute(y - splat(f.maskCy)) - splat(f.maskHy) + r;
    const F4 mx = larger(qx, zero), my = larger(qy, zero);
    const F4 d = squareRoot(mx * mx + my * my) + smaller(larger(qx, qy), zero) - r;
    const F4 cov = clamped(splat(0.5f) - d, zero, splat(1));
    if (f.maskAlpha) return splat(f.maskColor[3]) * cov;
    return splat(0.2126f) * (splat(f.maskColor[0]) * cov) + splat(0.7152f) * (splat(f.maskColor[1]) * cov) +
           splat(0.0722f) * (splat(f.maskColor[2]) * cov);
}

/// A span along one row of a layer without a mask whose placements neither turn nor skew it across rows:
/// the other coordinate in each space, what it adds to the row's positions there, and whether every crop
/// lets it through.
struct RowChain {
    float across[FlatLayer::kMaxSpaces];
    float y;
    bool inside;
};

/// The row's chain for the span `c`, `n` pixels long: false, with nothing done, for other spans.
bool rowChain(const FlatLayer& f, Coords c, int n, RowChain& r) {
    if (f.maskSpace >= 0 || !c.linear || c.y[0] != c.y[n - 1]) return false;
    for (int s = 1; s < f.spaces; ++s)
        if (f.space[s].b != 0) return false;
    float x = c.x[0], y = c.y[0];
    r.inside = true;
    for (int s = 0; s < f.spaces; ++s) {
        const LayerSpace& m = f.space[s];
        if (s > 0) {
            r.across[s] = m.c * y;
            const float nx = m.a * x + r.across[s] + m.tx;
            const float ny = m.b * x + m.d * y + m.ty;
            x = nx;
            y = ny;
        }
        r.inside = r.inside && y >= m.y0 && y < m.y1;
    }
    r.y = y;
    return true;
}

/// computePlaces for a span along one row of a layer without a mask whose placements neither turn nor
/// skew it across rows: every pixel's other coordinate is then the same in each space, but for the sign
/// of a zero that no later step tells apart, so it is placed once, with the first pixel's steps. False,
/// with nothing done, for other spans.
bool computeRowPlaces(const FlatLayer& f, Coords c, int n, Taps& t) {
    RowChain r;
    if (!rowChain(f, c, n, r)) return false;
    alignas(16) float px[kSpan];
    std::copy(c.x, c.x + n, px);
    const int padded = (n + 3) & ~3;
    std::fill(px + n, px + padded, c.x[n - 1]);
    const F4 row = splat(r.y);
    const I4 rowMask = splatInt(r.inside ? -1 : 0);
    for (int i = 0; i < padded; i += 4) {
        F4 xs = load4(px + i);
        I4 inside = rowMask;
        for (int s = 0; s < f.spaces; ++s) {
            const LayerSpace& m = f.space[s];
            if (s > 0) xs = splat(m.a) * xs + splat(r.across[s]) + splat(m.tx);
            inside &= (xs >= splat(m.x0)) & (xs < splat(m.x1));
        }
        store4(t.coverage + i, choose(inside, splat(1), splat(0)));
        store4(t.x + i, xs);
        store4(t.y + i, row);
    }
    t.oneRow = true;
    t.rowInside = r.inside;
    return true;
}

/// A fast layer's positions in its source's space and coverage over a span: all that taking texels
/// whole asks for.
void computePlaces(const FlatLayer& f, Coords c, int n, Taps& t) {
    if (computeRowPlaces(f, c, n, t)) return;
    t.oneRow = false;
    alignas(16) float px[kSpan], py[kSpan];
    std::copy(c.x, c.x + n, px);
    std::copy(c.y, c.y + n, py);
    const int padded = (n + 3) & ~3;
    std::fill(px + n, px + padded, c.x[n - 1]);
    std::fill(py + n, py + padded, c.y[n - 1]);
    for (int i = 0; i < padded; i += 4) {
        F4 x = load4(px + i), y = load4(py + i);
        I4 inside = splatInt(-1);
        F4 k = splat(1);
        for (int s = 0; s < f.spaces; ++s) {
            const LayerSpace& m = f.space[s];
            if (s > 0) {
                const F4 nx = splat(m.a) * x + splat(m.c) * y + splat(m.tx);
                const F4 ny = splat(m.b) * x + splat(m.d) * y + splat(m.ty);
                x = nx;
                y = ny;
            }
            inside &= (x >= splat(m.x0)) & (y >= splat(m.y0)) & (x < splat(m.x1)) & (y < splat(m.y1));
            if (s == f.maskSpace) k = maskCoverage(f, x, y);
        }
        store4(t.coverage + i, choose(inside, k, splat(0)));
        store4(t.x + i, x);
        store4(t.y + i, y);
    }
}

/// The four pixels' weights from their fractions, and their taps, from `i` on.
inline void storeTaps(Taps& t, int i, F4 fx, F4 fy, I4 xa, I4 xb, I4 ya, I4 yb) {
    const F4 one = splat(1);
    store4(t.w00 + i, (one - fx) * (one - fy));
    store4(t.w10 + i, fx * (one - fy));
    store4(t.w01 + i, (one - fx) * fy);
    store4(t.w11 + i, fx * fy);
    store4(t.xa + i, xa);
    store4(t.xb + i, xb);
    store4(t.ya + i, ya);
    store4(t.yb + i, yb);
}

/// The bilinear taps and weights of the span whose places `t` holds.
void computeFilterTaps(const FlatLayer& f, int n, Taps& t) {
    const int padded = (n + 3) & ~3;
    const F4 sx = splat(f.sx), ox = splat(f.ox), sy = splat(f.sy), oy = splat(f.oy);
    const I4 lastX = splatInt(f.width - 1), lastY = splatInt(f.height - 1), zero = splatInt(0);
    if (t.oneRow) {
        // One row of the source under every pixel: its taps and weight worked out once, as each
        // covered pixel works them out (none is covered outside the crops, where it is not converted).
        const float ty = t.rowInside ? t.y[0] * f.sy + f.oy : 0.0f;
        const int y0 = int(ty + 1.0f) - 1;
        const F4 fy = splat(ty - float(y0));
        const I4 ya = splatInt(std::clamp(y0, 0, f.height - 1)),
                 yb = splatInt(std::clamp(y0 + 1, 0, f.height - 1));
        for (int i = 0; i < padded; i += 4) {
            const I4 inside = load4(t.coverage + i) != splat(0);
            const F4 tx = choose(inside, load4(t.x + i) * sx + ox, splat(0));
            const I4 x0 = __builtin_convertvector(tx + splat(1), I4) - splatInt(1);
            const F4 fx = tx - __builtin_convertvector(x0, F4);
            storeTaps(t, i, fx, fy, clampedInt(x0, zero, lastX), clampedInt(x0 + splatInt(1), zero, lastX),
                      ya, yb);
        }
        return;
    }
    for (int i = 0; i < padded; i += 4) {
        const F4 x = load4(t.x + i), y = load4(t.y + i);
        // Inside the source a texel position is above -1, so truncation after a shift of one floors it;
        // a pixel the layer does not cover is not read, and its position is set to 0 before it is
        // converted.
        const I4 inside = load4(t.coverage + i) != splat(0);
        const F4 tx = choose(inside, x * sx + ox, splat(0)), ty = choose(inside, y * sy + oy, splat(0));
        const I4 x0 = __builtin_convertvector(tx + splat(1), I4) - splatInt(1);
        const I4 y0 = __builtin_convertvector(ty + splat(1), I4) - splatInt(1);
        const F4 fx = tx - __builtin_convertvector(x0, F4), fy = ty - __builtin_convertvector(y0, F4);
        storeTaps(t, i, fx, fy, clampedInt(x0, zero, lastX), clampedInt(x0 + splatInt(1), zero, lastX),
                  clampedInt(y0, zero, lastY), clampedInt(y0 + splatInt(1), zero, lastY));
    }
}

F4 texelOf(const Texel& t) {
    return F4{t.r, t.g, t.b, t.a};
}
F4 texelOf(F4 t) {
    return t;
}

/// A texture's filtered bytes decoded to the working space: lookUp on each colour lane.
F4 decodeFiltered(const TransferTables& tables, F4 p) {
    const float a = p[3];
    if (a <= 0) return splat(0);
    const F4 v = p * (1.0f / a);
    // A value that is not a number reads the table's first entry rather than past its end.
    const F4 linear = lookUp4(tables.toLinear.data(), choose(v == v, v, splat(0))) * a;
    return F4{linear[0], linear[1], linear[2], a};
}

/// Adds `source` under what `acc` already holds.
inline void addUnder(F4& acc, F4 source) {
    const float under = 1 - acc[3];
    if (under <= 0) return;
    acc += source * under;
}

/// Of the four pixels from `acc` on, those not yet opaque (set lanes).
inline I4 notOpaque4(const F4* acc) {
    const F4 a01 = __builtin_shufflevector(acc[0], acc[1], 3, 7, 3, 7);
    const F4 a23 = __builtin_shufflevector(acc[2], acc[3], 3, 7, 3, 7);
    return ~(__builtin_shufflevector(a01, a23, 0, 1, 4, 5) >= splat(1));
}

/// Where a fast layer's sources go: under the pixels from `lo` to `hi` that the layers above leave
/// partly uncovered.
struct AddUnder {
    F4* acc;
    int lo, hi;
    int begin() const { return lo; }
    int end(int n) const { return std::min(hi, n); }
    bool wants(int i) const { return !(acc[i][3] >= 1); }
    /// `wants` at the four pixels from `i` on.
    I4 wants4(int i) const { return notOpaque4(acc + i); }
    /// For a pixel it wants: addUnder, whose test that pixel has passed.
    void put(int i, F4 source) const { acc[i] += source * (1 - acc[i][3]); }
};

/// A sampled layer's source as its samples hold it, premultiplied linear: each colour encoded on the
/// sRGB curve, so that the steps are fine where the eye tells dark values apart (an error of at most
/// half a code in the output, whatever lies under it), and the alpha as it is, 8 bits each.
std::uint32_t toSample(const TransferTables& tables, F4 source) {
    auto code = [&](float v) { return std::uint32_t(encodeUnit(tables, v) * 255.0f + 0.5f); };
    const float a = source[3];
    const std::uint32_t alpha = a > 0 ? (a < 1 ? std::uint32_t(a * 255.0f + 0.5f) : 255u) : 0u;
    return code(source[0]) | code(source[1]) << 8 | code(source[2]) << 16 | alpha << 24;
}

F4 fromSample(const float* byteToLinear, std::uint32_t v) {
    return F4{byteToLinear[v & 255], byteToLinear[(v >> 8) & 255], byteToLinear[(v >> 16) & 255],
              float(v >> 24) * (1.0f / 255.0f)};
}

/// Adds the samples from `from` to `to` under what `acc` holds; a sample of nothing adds nothing.
void addSamples(const std::uint32_t* samples, int from, int to, F4* acc) {
    const float* decode = TransferTables::get().byteToLinear.data();
    for (int i = from; i < to; ++i)
        if (samples[i]) addUnder(acc[i], fromSample(decode, samples[i]));
}

/// Where a sampled layer's sources go: as samples, every pixel it shows at (kept), or only those from
/// `lo` to `hi` that the layers above leave partly uncovered (a span drawn afresh).
struct Sample {
    std::uint32_t* samples;
    const F4* acc; ///< none: every pixel
    int lo, hi;
    const TransferTables* tables;
    int begin() const { return lo; }
    int end(int n) const { return std::min(hi, n); }
    bool wants(int i) const { return !acc || !(acc[i][3] >= 1); }
    I4 wants4(int i) const { return acc ? notOpaque4(acc + i) : splatInt(-1); }
    void put(int i, F4 source) const { samples[i] = toSample(*tables, source); }
};

/// EncodedBytes with its order of channels fixed, red first (a picture's) or blue first (a BGRA
/// frame's), so that the loops reading it hold no offsets: the same decode.
template <bool blueFirst> struct OrderedBytes {
    const std::uint8_t* base;
    std::size_t bytesPerRow;
    const float* table;
    const std::uint8_t* row(int y) const { return base + std::size_t(y) * bytesPerRow; }
    Texel at(const std::uint8_t* line, int x) const {
        const std::uint8_t* p = line + std::size_t(x) * 4;
        const float* decode = table + std::size_t(p[3]) * 256;
        return {decode[p[blueFirst ? 2 : 0]], decode[p[1]], decode[p[blueFirst ? 0 : 2]],
                float(p[3]) * (1.0f / 255.0f)};
    }
};

/// RawBytes, four channels at once.
struct RawTexels {
    using Bytes = std::uint8_t __attribute__((vector_size(4)));
    const std::uint8_t* base;
    std::size_t bytesPerRow;
    const std::uint8_t* row(int y) const { return base + std::size_t(y) * bytesPerRow; }
    F4 at(const std::uint8_t* line, int x) const {
        Bytes v;
        std::memcpy(&v, line + std::size_t(x) * 4, sizeof v);
        return __builtin_convertvector(v, F4) * splat(1.0f / 255.0f);
    }
};

/// Floats, a texel in one load.
struct FloatTexels {
    const float* pixels;
    int width;
    const float* row(int y) const { return pixels + std::size_t(y) * std::size_t(width) * 4; }
    F4 at(const float* line, int x) const { return load4(line + std::size_t(x) * 4); }
};

#if defined(DIVEZUZ_WIDE_LANES)
/// Two pixels' texels from a row's cache, one in each half.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 cachedPair(const F4* cache, int first, int second) {
    return _mm256_insertf128_ps(
        _mm256_castps128_ps256(_mm_load_ps(reinterpret_cast<const float*>(cache + first))),
        _mm_load_ps(reinterpret_cast<const float*>(cache + second)), 1);
}

/// Two pixels' weights, each over its half.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 weightPair(const float* w, int i) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(w[i])), _mm_set1_ps(w[i + 1]), 1);
}

/// The filtered samples of pixels `i` and `i + 1` from their four texels, a pixel a half: the sum in
/// the one-pixel form's order, so the same floats.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 filteredPair(__m256 t00, __m256 t10, __m256 t01,
                                                                       __m256 t11, const Taps& t, int i) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t00, weightPair(t.w00, i)),
                                                     _mm256_mul_ps(t10, weightPair(t.w10, i))),
                                       _mm256_mul_ps(t01, weightPair(t.w01, i))),
                         _mm256_mul_ps(t11, weightPair(t.w11, i)));
}

/// addUnder for two pixels from `acc` on, a pixel a half; only those the sink wants change.
[[gnu::target("avx2"), gnu::always_inline]] inline void addUnderPair(float* acc, __m256 source, bool first,
                                                                     bool second) {
    const __m256 held = _mm256_loadu_ps(acc);
    const __m256 uncovered = _mm256_sub_ps(splat8(1), _mm256_permute_ps(held, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m256 sum = _mm256_add_ps(held, _mm256_mul_ps(source, uncovered));
    _mm256_storeu_ps(acc, first && second ? sum
                          : first         ? _mm256_blend_ps(held, sum, 0x0f)
                                          : _mm256_blend_ps(held, sum, 0xf0));
}

/// The filtered samples, each opaque, of pixels `i` and `i + 1` from the texels of pixels `p` and `q` in a
/// video frame's two cached rows (from texel `lo` on), a pixel a half.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256
videoPair(const F4* cacheA, const F4* cacheB, int lo, const Taps& t, int i, int p, int q) {
    const int a0 = t.xa[p] - lo, b0 = t.xb[p] - lo, a1 = t.xa[q] - lo, b1 = t.xb[q] - lo;
    const __m256 sum = filteredPair(cachedPair(cacheA, a0, a1), cachedPair(cacheA, b0, b1),
                                    cachedPair(cacheB, a0, a1), cachedPair(cacheB, b0, b1), t, i);
    // Opaque texels, an opaque sample, as the one-pixel form has it.
    return _mm256_blend_ps(sum, splat8(1), 0x88);
}

/// videoPair over the first `n` pixels of a span into `sums`; the first pixel it left for the one-pixel form.
[[gnu::target("avx2")]] int videoRowSumsWide(const F4* cacheA, const F4* cacheB, int lo, const Taps& t, int n,
                                             F4* sums) {
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm256_storeu_ps(reinterpret_cast<float*>(sums + i), videoPair(cacheA, cacheB, lo, t, i, i, i + 1));
    return i;
}

/// composeRowCached's loop over a video frame's two cached rows (from texel `lo` on) added under, neither
/// masked nor faded, two pixels a register: each pixel takes the steps of the one-pixel form, so the
/// sums are the same floats. The first pixel it left for that form.
[[gnu::target("avx2")]] int addVideoRowWide(const F4* cacheA, const F4* cacheB, int lo, const Taps& t, int i,
                                            int end, bool every, const AddUnder& sink) {
    auto add = [&](int i, int p, int q, bool first, bool second)
        __attribute__((target("avx2"), always_inline)) {
        addUnderPair(reinterpret_cast<float*>(sink.acc + i), videoPair(cacheA, cacheB, lo, t, i, p, q), first,
                     second);
    };
    if (every) {
        // Every pixel covered and wanted: none to test.
        for (; i + 2 <= end; i += 2)
            add(i, i, i + 1, true, true);
        return i;
    }
    for (; i + 2 <= end; i += 2) {
        // A pixel the layer leaves uncovered, or one already opaque, keeps what it holds; its texels,
        // perhaps outside the cached run, are not read.
        const bool first = t.coverage[i] != 0 && sink.wants(i),
                   second = t.coverage[i + 1] != 0 && sink.wants(i + 1);
        if (first || second) add(i, first ? i : i + 1, second ? i + 1 : i, first, second);
    }
    return i;
}
#endif

/// The `width` texels of a video frame's row from column `first` on, decoded into `own`, or kept ones of
/// this band's frame when it decoded them already.
const F4* videoRun(const VideoRange& range, const VideoRange::Line& line, int first, int width, int last,
                   F4* own) {
    if (VideoRowMemo* memo = VideoRowMemoScope::current()) return memo->row(range, line, first, width, last);
    videoTexelRun(range, line, first, width, last, own);
    return own;
}

/// Pixel `i`'s filtered sample from its texels `a` and `b` of two cached rows.
F4 filteredFromRows(const F4* cacheA, const F4* cacheB, int a, int b, const Taps& t, int i) {
    return cacheA[a] * t.w00[i] + cacheA[b] * t.w10[i] + cacheB[a] * t.w01[i] + cacheB[b] * t.w11[i];
}

/// Whether the `width` 8-bit texels from column `lo` of both rows are clear: alpha nothing.
bool clearTexels(const std::uint8_t* rowA, const std::uint8_t* rowB, int lo, int width) {
    std::uint8_t any = 0;
    for (int x = lo; x < lo + width; ++x)
        any |= rowA[std::size_t(x) * 4 + 3] | rowB[std::size_t(x) * 4 + 3];
    return any == 0;
}

/// The filtered texels of a span whose pixels all read the same two source rows, each texel decoded
/// once however many pixels read it: false, with nothing done, when the span is not of that kind or
/// its pixels share too few texels for the cache to pay.
template <typename Fetch, typename Sink>
bool composeRowCached(const Fetch& fetch, const FlatLayer& f, const Taps& t, int n, const Sink& sink) {
    // A video frame's run is decoded several texels at once, far cheaper a texel than the four a pixel
    // read one by one, so it pays over a wider reach: a clip drawn at a third of its size.
    constexpr bool video = std::is_same_v<Fetch, VideoTexels>;
    constexpr int kReach = video ? 4 : 2;
    constexpr int kCached = kReach * kSpan;
    const int end = sink.end(n);
    int first = sink.begin();
    while (first < end && (t.coverage[first] == 0 || !sink.wants(first)))
        ++first;
    if (first >= end) return true;
    const int ya = t.ya[first], yb = t.yb[first];
    int lo = t.xa[first], hi = t.xb[first], used = 0;
    int i = first;
    if (t.oneRow) {
        // Every pixel reads the same rows: only the reach of those the sink wants, four at a time.
        I4 low = splatInt(lo), high = splatInt(hi), wanted = splatInt(0);
        for (; i + 4 <= end; i += 4) {
            const I4 m = (load4(t.coverage + i) != splat(0)) & sink.wants4(i);
            const I4 xa = load4(t.xa + i), xb = load4(t.xb + i);
            low = chooseInt(m & (xa < low), xa, low);
            high = chooseInt(m & (xb > high), xb, high);
            wanted -= m;
        }
        for (int k = 0; k < 4; ++k) {
            lo = std::min(lo, low[k]);
            hi = std::max(hi, high[k]);
            used += wanted[k];
        }
    }
    for (; i < end; ++i) {
        if (t.coverage[i] == 0 || !sink.wants(i)) continue;
        if (t.ya[i] != ya || t.yb[i] != yb) return false;
        lo = std::min(lo, t.xa[i]);
        hi = std::max(hi, t.xb[i]);
        ++used;
    }
    const int width = hi - lo + 1;
    // Two rows of `width` texels against four texels a pixel.
    if (width > kCached || width >= kReach * used) return false;
    F4 ownA[kCached], ownB[kCached];
    const F4 *cacheA = ownA, *cacheB = ownB;
    const auto rowA = fetch.row(ya), rowB = fetch.row(yb);
    // Where a picture is clear (a stinger's or a page's empty parts), every sample is nothing and adds
    // nothing: each texel decodes to nothing, and so does their filtered sum.
    if constexpr (!video)
        if (clearTexels(rowA, rowB, lo, width)) return true;
    if constexpr (video) {
        cacheA = videoRun(fetch.range, rowA, lo, width, f.width - 1, ownA);
        cacheB = videoRun(fetch.range, rowB, lo, width, f.width - 1, ownB);
    } else
        for (int x = 0; x < width; ++x) {
            ownA[x] = texelOf(fetch.at(rowA, lo + x));
            ownB[x] = texelOf(fetch.at(rowB, lo + x));
        }
    const float opacity = f.opacity;
    const bool masked = f.maskSpace >= 0, faded = f.faded, encoded = f.filteredEncoded;
    const TransferTables& tables = TransferTables::get();
#if defined(DIVEZUZ_WIDE_LANES)
    if constexpr (video && std::is_same_v<Sink, AddUnder>)
        if (!masked && !faded && wideOutput())
            first = addVideoRowWide(cacheA, cacheB, lo, t, first, end, used == end - first, sink);
#endif
    for (int i = first; i < end; ++i) {
        const float k = t.coverage[i];
        if (k == 0 || !sink.wants(i)) continue;
        F4 source = filteredFromRows(cacheA, cacheB, t.xa[i] - lo, t.xb[i] - lo, t, i);
        // Every texel of a video frame is opaque, and so is their filtered sample: the weights' sum, a
        // unit in the last place under one at some pixels, would have the layers under a clip asked for
        // those pixels, in a third of its spans.
        if constexpr (video) source[3] = 1;
        if (encoded) source = decodeFiltered(tables, source);
        if (masked) source *= k;
        if (faded) source *= opacity;
        sink.put(i, source);
    }
    return true;
}

#if defined(DIVEZUZ_WIDE_LANES)
/// composeTaps' filtered loop over an intermediate's texels added under, neither masked nor faded, two
/// pixels a register: each pixel takes the steps of the one-pixel form, so the sums are the same floats.
/// The first pixel it left for that form.
[[gnu::target("avx2")]] int addFloatTapsWide(const FloatTexels& fetch, const Taps& t, int n,
                                             const AddUnder& sink) {
    auto texels = [&](const std::int32_t* ys, const std::int32_t* xs, int i) __attribute__((target("avx2"))) {
        const __m128 first = _mm_loadu_ps(fetch.row(ys[i]) + std::size_t(xs[i]) * 4);
        const __m128 second = _mm_loadu_ps(fetch.row(ys[i + 1]) + std::size_t(xs[i + 1]) * 4);
        return _mm256_insertf128_ps(_mm256_castps128_ps256(first), second, 1);
    };
    int i = sink.begin();
    for (const int end = sink.end(n); i + 2 <= end; i += 2) {
        // A pixel the layer leaves uncovered, or one already opaque, keeps what it holds.
        const bool first = t.coverage[i] != 0 && sink.wants(i),
                   second = t.coverage[i + 1] != 0 && sink.wants(i + 1);
        if (!first && !second) continue;
        addUnderPair(reinterpret_cast<float*>(sink.acc + i),
                     filteredPair(texels(t.ya, t.xa, i), texels(t.ya, t.xb, i), texels(t.yb, t.xa, i),
                                  texels(t.yb, t.xb, i), t, i),
                     first, second);
    }
    return i;
}
#endif

/// How far a step of one pixel along a row moves in the layer's texels, as its placements map it.
void texelStep(const FlatLayer& f, float& dx, float& dy) {
    float vx = 1, vy = 0;
    for (int s = 1; s < f.spaces; ++s) {
        const LayerSpace& m = f.space[s];
        const float nx = m.a * vx + m.c * vy, ny = m.b * vx + m.d * vy;
        vx = nx;
        vy = ny;
    }
    dx = vx * f.sx;
    dy = vy * f.sy;
}

/// Whether the positions `t` holds step one texel along a row and sit on texel centres, so that each
/// pixel is one texel: then the source's row they read and the column of the first.
bool wholeTexels(const FlatLayer& f, const Taps& t, int n, int& column, int& row) {
    const float tx0 = t.x[0] * f.sx + f.ox, ty0 = t.y[0] * f.sy + f.oy;
    float dx, dy;
    if (n > 1) {
        dx = (t.x[n - 1] - t.x[0]) * f.sx / float(n - 1);
        dy = (t.y[n - 1] - t.y[0]) * f.sy / float(n - 1);
    } else {
        // A pixel alone steps as its layer's placements do, like its neighbours in a longer run.
        texelStep(f, dx, dy);
    }
    if (!(std::fabs(dx - 1) < 1e-5f && std::fabs(dy) < 1e-5f && nearWhole(tx0) && nearWhole(ty0)))
        return false;
    row = std::clamp(int(std::nearbyint(ty0)), 0, f.height - 1);
    column = int(std::nearbyint(tx0));
    return true;
}

/// Pixels' RGBA, a vector each, into the span's channels.
void toPlanes(const F4* acc, int n, Pix out) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Four pixels' RGBA → four channels' pixels.
        const F4 rg01 = __builtin_shufflevector(acc[i], acc[i + 1], 0, 4, 1, 5);
        const F4 ba01 = __builtin_shufflevector(acc[i], acc[i + 1], 2, 6, 3, 7);
        const F4 rg23 = __builtin_shufflevector(acc[i + 2], acc[i + 3], 0, 4, 1, 5);
        const F4 ba23 = __builtin_shufflevector(acc[i + 2], acc[i + 3], 2, 6, 3, 7);
        store4(out.r + i, __builtin_shufflevector(rg01, rg23, 0, 1, 4, 5));
        store4(out.g + i, __builtin_shufflevector(rg01, rg23, 2, 3, 6, 7));
        store4(out.b + i, __builtin_shufflevector(ba01, ba23, 0, 1, 4, 5));
        store4(out.a + i, __builtin_shufflevector(ba01, ba23, 2, 3, 6, 7));
    }
    for (; i < n; ++i) {
        out.r[i] = acc[i][0];
        out.g[i] = acc[i][1];
        out.b[i] = acc[i][2];
        out.a[i] = acc[i][3];
    }
}

/// A span that a clip covers whole, with nothing above it, read filtered along two rows of its frame:
/// each pixel's colour into `out`, the sums composeRowCached adds under a pixel nothing covers yet (the
/// same floats, so the same picture), without the coverage, the accumulator and the layers below that
/// any layer's span pays for. False, with `out` of no use, for other spans.
bool drawCoveringVideo(const FlatLayer& f, Coords c, int n, Pix out) {
    if (!f.video || !f.fast || f.faded || f.maskSpace >= 0 || f.filteredEncoded || n < 2 ||
        !(c.x[0] < c.x[n - 1]))
        return false;
    RowChain r;
    if (!rowChain(f, c, n, r) || !r.inside) return false;
    // Placements that keep the positions' order along the row: a crop that lets both ends through lets
    // every pixel between through.
    for (int s = 1; s < f.spaces; ++s)
        if (!(f.space[s].a > 0)) return false;
    Taps t;
    for (const int i : {0, n - 1}) {
        float x = c.x[i];
        for (int s = 0; s < f.spaces; ++s) {
            const LayerSpace& m = f.space[s];
            if (s > 0) x = m.a * x + r.across[s] + m.tx; // as computeRowPlaces steps
            if (!(x >= m.x0 && x < m.x1)) return false;
        }
        t.x[i] = x;
        t.y[i] = r.y;
    }
    // Taken texel for texel, the frame is not filtered there.
    if (int column, row; wholeTexels(f, t, n, column, row)) return false;

    // The taps and weights as computeFilterTaps works them out for a span along one row.
    const float ty = r.y * f.sy + f.oy;
    const int y0 = int(ty + 1.0f) - 1;
    const F4 fy = splat(ty - float(y0));
    const int rowA = std::clamp(y0, 0, f.height - 1), rowB = std::clamp(y0 + 1, 0, f.height - 1);
    const F4 sx = splat(f.sx), ox = splat(f.ox);
    const I4 lastX = splatInt(f.width - 1), zero = splatInt(0);
    alignas(16) float px[kSpan];
    std::copy(c.x, c.x + n, px);
    const int padded = (n + 3) & ~3;
    std::fill(px + n, px + padded, c.x[n - 1]);
    for (int i = 0; i < padded; i += 4) {
        F4 xs = load4(px + i);
        for (int s = 1; s < f.spaces; ++s)
            xs = splat(f.space[s].a) * xs + splat(r.across[s]) + splat(f.space[s].tx);
        const F4 tx = xs * sx + ox;
        const I4 x0 = __builtin_convertvector(tx + splat(1), I4) - splatInt(1);
        const F4 fx = tx - __builtin_convertvector(x0, F4);
        storeTaps(t, i, fx, fy, clampedInt(x0, zero, lastX), clampedInt(x0 + splatInt(1), zero, lastX),
                  splatInt(rowA), splatInt(rowB));
    }
    // The positions keep their order, so the ends reach furthest; a reach composeRowCached would not
    // cache is drawn the usual way.
    const int lo = std::min(t.xa[0], t.xa[n - 1]), hi = std::max(t.xb[0], t.xb[n - 1]);
    const int width = hi - lo + 1;
    if (width > VideoRowMemo::kWidest || width >= 4 * n) return false;

    const VideoRange range{f.base, f.chroma, f.bytesPerRow, &TransferTables::get()};
    F4 ownA[VideoRowMemo::kWidest], ownB[VideoRowMemo::kWidest];
    const F4* cacheA = videoRun(range, range.row(rowA), lo, width, f.width - 1, ownA);
    const F4* cacheB = videoRun(range, range.row(rowB), lo, width, f.width - 1, ownB);
    F4 sums[kSpan];
    int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
    if (wideOutput()) i = videoRowSumsWide(cacheA, cacheB, lo, t, n, sums);
#endif
    for (; i < n; ++i) {
        sums[i] = filteredFromRows(cacheA, cacheB, t.xa[i] - lo, t.xb[i] - lo, t, i);
        sums[i][3] = 1; // opaque texels, an opaque sample
    }
    toPlanes(sums, n, out);
    return true;
}

/// composeTaps' filtered loop over a video frame's texels: the four taps of every pixel the sink wants
/// decoded in batches first, then weighted as that loop weights them, so the sums are the same floats.
/// Each texel read is decoded, as the loop does, but several at a time.
template <typename Sink>
void composeVideoTaps(const VideoTexels& fetch, const FlatLayer& f, const Taps& t, int n, const Sink& sink) {
    int which[kSpan] = {};
    int count = 0;
    for (int i = sink.begin(), end = sink.end(n); i < end; ++i)
        if (t.coverage[i] != 0 && sink.wants(i)) which[count++] = i;
    F4 t00[kSpan], t10[kSpan], t01[kSpan], t11[kSpan];
    videoTexelGather(fetch.range, t.ya, t.xa, which, count, t00);
    videoTexelGather(fetch.range, t.ya, t.xb, which, count, t10);
    videoTexelGather(fetch.range, t.yb, t.xa, which, count, t01);
    videoTexelGather(fetch.range, t.yb, t.xb, which, count, t11);
    const float opacity = f.opacity;
    const bool masked = f.maskSpace >= 0, faded = f.faded, encoded = f.filteredEncoded;
    const TransferTables& tables = TransferTables::get();
    for (int k = 0; k < count; ++k) {
        const int i = which[k];
        F4 source = t00[k] * t.w00[i] + t10[k] * t.w10[i] + t01[k] * t.w01[i] + t11[k] * t.w11[i];
        source[3] = 1; // opaque texels, an opaque sample (as composeRowCached)
        if (encoded) source = decodeFiltered(tables, source);
        if (masked) source *= t.coverage[i];
        if (faded) source *= opacity;
        sink.put(i, source);
    }
}

/// `whole` reads a texel used as it is, `fetch` the texels that are filtered.
template <typename Whole, typename Fetch, typename Sink>
void composeTaps(const Whole& whole, const Fetch& fetch, const FlatLayer& f, Taps& t, int n,
                 const Sink& sink) {
    const float opacity = f.opacity;
    const bool masked = f.maskSpace >= 0, faded = f.faded, encoded = f.filteredEncoded;
    const TransferTables& tables = TransferTables::get();
    if (int ix0, iy; wholeTexels(f, t, n, ix0, iy)) {
        const auto row = whole.row(iy);
        const int last = f.width - 1;
        // A picture's row is read on by the next span: its bytes asked for ahead of their use.
        if constexpr (std::is_same_v<std::decay_t<decltype(row)>, const std::uint8_t*>) {
            const std::uint8_t* ahead = row + std::size_t(std::clamp(ix0 + n, 0, last)) * 4;
            for (int k = 0; k < 4 * kSpan; k += 64)
                __builtin_prefetch(ahead + k);
        }
        // A video frame's texels decoded first over all the sink's run, several at once.
        constexpr bool video = std::is_same_v<Whole, VideoTexels>;
        F4 decoded[video ? kSpan : 1];
        if constexpr (video)
            if (sink.end(n) > sink.begin())
                videoTexelRun(whole.range, row, ix0 + sink.begin(), sink.end(n) - sink.begin(), last,
                              decoded + sink.begin());
        // The mask and the opacity chosen once, not at every pixel.
        auto each = [&](auto masking, auto fading) {
            for (int i = sink.begin(), end = sink.end(n); i < end; ++i) {
                const float k = t.coverage[i];
                if (k == 0 || !sink.wants(i)) continue;
                F4 source;
                if constexpr (video)
                    source = decoded[i];
                else
                    source = texelOf(whole.at(row, std::clamp(ix0 + i, 0, last)));
                if (masking) source *= k;
                if (fading) source *= opacity;
                sink.put(i, source);
            }
        };
        using Yes = std::true_type;
        using No = std::false_type;
        if (masked)
            faded ? each(Yes{}, Yes{}) : each(Yes{}, No{});
        else
            faded ? each(No{}, Yes{}) : each(No{}, No{});
        return;
    }
    computeFilterTaps(f, n, t);
    // An intermediate's texels are read as they are held: copying them saves no decode.
    if constexpr (!std::is_same_v<Fetch, FloatTexels>)
        if (composeRowCached(fetch, f, t, n, sink)) return;
    if constexpr (std::is_same_v<Fetch, VideoTexels>) return composeVideoTaps(fetch, f, t, n, sink);
    int first = sink.begin();
#if defined(DIVEZUZ_WIDE_LANES)
    if constexpr (std::is_same_v<Fetch, FloatTexels> && std::is_same_v<Sink, AddUnder>)
        if (!masked && !faded && wideOutput()) first = addFloatTapsWide(fetch, t, n, sink);
#endif
    for (int i = first, end = sink.end(n); i < end; ++i) {
        const float k = t.coverage[i];
        if (k == 0 || !sink.wants(i)) continue;
        const auto rowA = fetch.row(t.ya[i]), rowB = fetch.row(t.yb[i]);
        const F4 t00 = texelOf(fetch.at(rowA, t.xa[i])), t10 = texelOf(fetch.at(rowA, t.xb[i])),
                 t01 = texelOf(fetch.at(rowB, t.xa[i])), t11 = texelOf(fetch.at(rowB, t.xb[i]));
        F4 source = t00 * t.w00[i] + t10 * t.w10[i] + t01 * t.w01[i] + t11 * t.w11[i];
        if (encoded) source = decodeFiltered(tables, source);
        if (masked) source *= k;
        if (faded) source *= opacity;
        sink.put(i, source);
    }
}

/// For a span along one row under placements that only move a layer: computePlaces at the first and
/// the last pixel alone, and whether both are inside every crop. Positions keep their order along the
/// row in every space then, so the pixels between are inside too (without a mask, each with a
/// coverage of exactly one).
bool endsInside(const FlatLayer& f, Coords c, int n, Taps& t) {
    if (n < 2 || c.y[0] != c.y[n - 1] || !(c.x[0] < c.x[n - 1])) return false;
    for (int s = 1; s < f.spaces; ++s) {
        const LayerSpace& m = f.space[s];
        if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1) return false;
    }
    for (const int i : {0, n - 1}) {
        float x = c.x[i], y = c.y[i];
        for (int s = 0; s < f.spaces; ++s) {
            const LayerSpace& m = f.space[s];
            if (s > 0) {
                // As computePlaces does it, step for step.
                const float nx = m.a * x + m.c * y + m.tx;
                const float ny = m.b * x + m.d * y + m.ty;
                x = nx;
                y = ny;
            }
            if (!(x >= m.x0 && y >= m.y0 && x < m.x1 && y < m.y1)) return false;
        }
        t.x[i] = x;
        t.y[i] = y;
    }
    return true;
}

/// A span that one opaque picture covers texel for texel with nothing above it: each pixel's output
/// straight from its bytes through `table` (opaqueByteOutput), which is what adding that texel and
/// encoding the sum make of it. False when the span is not of that kind; what it wrote is then of no use.
bool drawOpaque(const FlatLayer& f, Coords c, int n, const float* table, Pix out) {
    if (f.solid || f.video || f.floats || f.maskSpace >= 0 || f.faded) return false;
    // Only moved, and inside every crop: scaled or turned, a picture is not read texel for texel, and
    // its kept samples are there to be read; placing every pixel only to find that out costs as much as
    // composing them.
    Taps taps;
    if (!endsInside(f, c, n, taps)) return false;
    int ix0, iy;
    if (!wholeTexels(f, taps, n, ix0, iy)) return false;
    const std::uint8_t* row = f.base + std::size_t(iy) * f.bytesPerRow;
    const int last = f.width - 1;
    const std::uint8_t* ahead = row + std::size_t(std::clamp(ix0 + n, 0, last)) * 4;
    for (int k = 0; k < 4 * kSpan; k += 64)
        __builtin_prefetch(ahead + k);
    const int ri = f.ri, gi = f.gi, bi = f.bi;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = row + std::size_t(std::clamp(ix0 + i, 0, last)) * 4;
        if (p[3] != 255) return false;
        out.r[i] = table[p[ri]];
        out.g[i] = table[p[gi]];
        out.b[i] = table[p[bi]];
        out.a[i] = 1;
    }
    return true;
}

template <typename Sink> void composeSolid(const FlatLayer& f, const Taps& t, int n, const Sink& sink) {
    const F4 color = {f.color[0], f.color[1], f.color[2], f.color[3]};
    for (int i = sink.begin(), end = sink.end(n); i < end; ++i) {
        const float k = t.coverage[i];
        if (k == 0 || !sink.wants(i)) continue;
        F4 source = color;
        if (f.maskSpace >= 0) source *= k;
        if (f.faded) source *= f.opacity;
        sink.put(i, source);
    }
}

/// A fast layer's sources at the `n` pixels of `c`, each that `sink` wants put there. Which way the
/// texels are read is chosen on all `n` pixels, so a pixel's source does not depend on which of them
/// the sink wants.
template <typename Sink> void composeFast(const FlatLayer& f, Coords c, int n, const Sink& sink) {
    Taps taps;
    if (f.solid && f.maskSpace < 0 && endsInside(f, c, n, taps)) {
        // Inside every crop at both ends and only moved: every pixel between is covered whole.
        std::fill(taps.coverage, taps.coverage + n, 1.0f);
        return composeSolid(f, taps, n, sink);
    }
    computePlaces(f, c, n, taps);
    if (f.solid) return composeSolid(f, taps, n, sink);
    if (f.floats) {
        const FloatTexels floats{f.floats, f.width};
        return composeTaps(floats, floats, f, taps, n, sink);
    }
    const TransferTables& tables = TransferTables::get();
    const float* decode = tables.premultipliedByte.data();
    // A texture's texel taken whole is decoded like a bitmap's: the same value, from one table.
    if (f.filteredEncoded && f.ri == 0 && f.gi == 1 && f.bi == 2)
        composeTaps(OrderedBytes<false>{f.base, f.bytesPerRow, decode}, RawTexels{f.base, f.bytesPerRow}, f,
                    taps, n, sink);
    else if (f.filteredEncoded)
        composeTaps(EncodedBytes{f.base, f.bytesPerRow, f.ri, f.gi, f.bi, decode},
                    RawTexels{f.base, f.bytesPerRow}, f, taps, n, sink);
    else if (f.video) {
        const VideoTexels video{VideoRange{f.base, f.chroma, f.bytesPerRow, &tables}};
        composeTaps(video, video, f, taps, n, sink);
    } else if (f.ri == 0 && f.gi == 1 && f.bi == 2) {
        const OrderedBytes<false> bytes{f.base, f.bytesPerRow, decode};
        composeTaps(bytes, bytes, f, taps, n, sink);
    } else if (f.ri == 2 && f.gi == 1 && f.bi == 0) {
        const OrderedBytes<true> bytes{f.base, f.bytesPerRow, decode};
        composeTaps(bytes, bytes, f, taps, n, sink);
    } else {
        const EncodedBytes bytes{f.base, f.bytesPerRow, f.ri, f.gi, f.bi, decode};
        composeTaps(bytes, bytes, f, taps, n, sink);
    }
}

/// rangeIn for positions one pixel apart along one row, solved without testing each end; a pixel
/// wider on each side, since a fast layer tests its extent again and a general one is evaluated within it.
bool rowRange(const Box& box, Coords c, int n, int& lo, int& hi) {
    if (n < 2 || c.y[0] != c.y[n - 1] || c.x[n - 1] - c.x[0] != float(n - 1)) return false;
    const double y = c.y[0];
    if (!(y >= box.y0 && y < box.y1)) {
        lo = hi = 0;
        return true;
    }
    const double first = std::ceil(box.x0 - double(c.x[0])) - 1, end = std::ceil(box.x1 - double(c.x[0])) + 1;
    lo = first > 0 ? (first < n ? int(first) : n) : 0;
    hi = end > lo ? (end < n ? int(end) : n) : lo;
    return true;
}

/// A layer's kept sources over its pixels `lo` to `hi` of the span, filled first when this is the first
/// frame to need the span; none when the kept samples do not reach over them.
const std::uint32_t* keptSpan(const FlatLayer& f, LayerSamples& kept, Coords c, SpanPlace place, int lo,
                              int hi) {
    const int row = place.row, first = place.col + lo, end = place.col + hi;
    if (row < kept.row0 || row >= kept.row1 || first < kept.col0 || end > kept.col1) return nullptr;
    std::uint32_t* samples = kept.samples.data() + kept.at(first, row);
    std::uint8_t& filled = kept.filled[std::size_t(row - kept.row0) * std::size_t(kept.spansPerRow) +
                                       std::size_t(place.col / kSpan)];
    if (!filled) {
        std::fill(samples, samples + (hi - lo), 0u);
        composeFast(f, c.at(lo), hi - lo, Sample{samples, nullptr, 0, hi - lo, &TransferTables::get()});
        filled = 1;
    }
    // The row's next span reads on from where this one ends: its samples asked for ahead of their use.
    const std::uint32_t* ahead = samples + (hi - lo);
    for (int k = 0; k < kSpan; k += 16)
        __builtin_prefetch(ahead + k);
    return samples;
}

/// Adds a layer's kept sources under the pixels from `from` to `to`: false when the kept samples do not
/// reach over the layer's pixels `lo` to `hi` of the span.
bool addKept(const FlatLayer& f, LayerSamples& kept, Coords c, SpanPlace place, int lo, int hi, int from,
             int to, F4* acc) {
    const std::uint32_t* samples = keptSpan(f, kept, c, place, lo, hi);
    if (!samples) return false;
    addSamples(samples, from - lo, to - lo, acc + lo);
    return true;
}

/// A span that a kept layer covers with opaque samples, with nothing above it: each pixel's output
/// straight from its sample's codes through `table` (opaqueByteOutput), which is what adding that sample
/// and encoding the sum make of it, since an opaque sample's colour decodes as an opaque texel's does.
/// False when the span is not of that kind; what it wrote is then of no use.
bool drawOpaqueKept(const FlatLayer& f, LayerSamples& kept, Coords c, int n, SpanPlace place, Pix out) {
    const std::uint32_t* samples = keptSpan(f, kept, c, place, 0, n);
    if (!samples) return false;
    const float* table = place.opaqueOutput;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = samples[i];
        if (v >> 24 != 255) return false;
        out.r[i] = table[v & 255];
        out.g[i] = table[(v >> 8) & 255];
        out.b[i] = table[(v >> 16) & 255];
        out.a[i] = 1;
    }
    return true;
}

/// A sampled layer's span drawn afresh, through its samples as kept ones are read.
void addFresh(const FlatLayer& f, Coords c, int lo, int hi, int from, int to, F4* acc) {
    std::uint32_t samples[kSpan];
    std::fill(samples + from, samples + to, 0u);
    composeFast(f, c.at(lo), hi - lo,
                Sample{samples + lo, acc + lo, from - lo, to - lo, &TransferTables::get()});
    addSamples(samples, from, to, acc);
}

/// The first pixel from `from` on, before `to`, that is not yet opaque (`to` when there is none), four
/// alphas compared at once.
int firstUncovered(const F4* acc, int from, int to) {
    for (; from + 4 <= to; from += 4) {
        const F4 high01 = __builtin_shufflevector(acc[from], acc[from + 1], 3, 7, 3, 7);
        const F4 high23 = __builtin_shufflevector(acc[from + 2], acc[from + 3], 3, 7, 3, 7);
        if (!allSet(__builtin_shufflevector(high01, high23, 0, 1, 4, 5) >= splat(1))) break;
    }
    while (from < to && acc[from][3] >= 1)
        ++from;
    return from;
}

/// Whether a pixel's step along a row moves about a texel along the layer's row, as wholeTexels asks of
/// a span (exactly, there): a layer drawn smaller or larger is never read texel for texel, and a clip
/// drawn that way need not be tried span by span.
bool stepsATexel(const FlatLayer& f) {
    float dx, dy;
    texelStep(f, dx, dy);
    return std::fabs(dx - 1) < 1e-4f && std::fabs(dy) < 1e-4f;
}

/// A layer whose texels copyOpaqueVideo may take as they are: a video frame, whole and opaque, drawn at
/// its size.
bool copiesAsVideo(const FlatLayer& f) {
    return f.fast && f.video && !f.faded && f.maskSpace < 0 && stepsATexel(f);
}

/// A layer whose texels convertOpaquePicture may convert as they are: an 8-bit picture, unfaded and
/// unmasked, drawn at its size and read from its texels rather than kept samples.
bool convertsAsPicture(const FlatLayer& f) {
    return f.fast && !f.solid && !f.video && !f.floats && !f.faded && f.maskSpace < 0 && !f.sampled &&
           stepsATexel(f);
}

/// The two rows of a span of `n` pixels from `x0`, the top one at `y` and the bottom one a row below:
/// the positions of the first and the last pixel, which is all that placing a layer that covers the
/// span takes, and all of them once something reads the pixels between.
struct SpanRows {
    alignas(16) float xs[kSpan], top[kSpan], bottom[kSpan];
    Coords rows[2];
    float x0;
    int n;
    bool whole = false;
    SpanRows(float first, float y, int count)
        : rows{Coords{xs, top, true}, Coords{xs, bottom, true}}, x0(first), n(count) {
        for (const int i : {0, n - 1})
            place(i, y);
    }
    void place(int i, float y) {
        xs[i] = x0 + float(i) + 0.5f;
        top[i] = y;
        bottom[i] = y - 1.0f;
    }
    const Coords (&all())[2] {
        for (int i = 1; !whole && i < n - 1; ++i)
            place(i, top[0]);
        whole = true;
        return rows;
    }
};

/// The span of each row of `span` that `f` may reach, as evaluateLayerStack asks it; whether it reaches
/// any pixel of either.
bool reachesRows(const FlatLayer& f, SpanRows& span, int (&lo)[2], int (&hi)[2]) {
    bool reaches = false;
    for (int k = 0; k < 2; ++k) {
        if (!rowRange(f.reach, span.rows[k], span.n, lo[k], hi[k]))
            rangeIn(f.reach, span.all()[k], span.n, lo[k], hi[k]);
        reaches = reaches || lo[k] < hi[k];
    }
    return reaches;
}

/// Whether the kept samples of a sampled layer over its pixels `lo` to `hi` of both rows of `span`, the
/// top one at `place`, are all of nothing: filled first where no frame has needed them yet, on the rows
/// of the calling band, as evaluateLayerStack fills them.
bool clearOver(const FlatLayer& f, LayerSamples* kept, SpanRows& span, SpanPlace place, const int (&lo)[2],
               const int (&hi)[2]) {
    if (!f.sampled || !kept) return false;
    for (int k = 0; k < 2; ++k) {
        if (lo[k] >= hi[k]) continue;
        const std::uint32_t* samples =
            keptSpan(f, *kept, span.all()[k], SpanPlace{place.row + k, place.col, nullptr}, lo[k], hi[k]);
        if (!samples ||
            std::any_of(samples, samples + (hi[k] - lo[k]), [](std::uint32_t v) { return v != 0; }))
            return false;
    }
    return true;
}

/// Whether layer `l` of a placed stack can reach none of the `rows` output rows from `place` over `n`
/// pixels: then it adds nothing to them, and its reach need not be worked out.
bool outOfReach(const LayerStack& stack, int l, SpanPlace place, int n, int rows) {
    if (!stack.placed || place.row < 0) return false;
    const OutputArea& a = stack.areas[l];
    return place.row + rows <= a.row0 || place.row >= a.row1 || place.col + n <= a.col0 ||
           place.col >= a.col1;
}

/// The still layers over a span that show something there, top first, each with its pixels of both rows.
struct StillsOver {
    static constexpr int kMax = 8;
    int count = 0;
    int layer[kMax];
    int lo[kMax][2], hi[kMax][2];
    bool add(int l, const int (&from)[2], const int (&to)[2]) {
        if (count == kMax) return false;
        layer[count] = l;
        for (int k = 0; k < 2; ++k) {
            lo[count][k] = from[k];
            hi[count][k] = to[k];
        }
        ++count;
        return true;
    }
};

/// addUnder on a pixel of a span held a channel an array: the same steps, channel by channel.
inline void addUnderAt(Pix p, int i, float r, float g, float b, float a) {
    if (p.a[i] >= 1) return;
    const float under = 1 - p.a[i];
    p.r[i] += r * under;
    p.g[i] += g * under;
    p.b[i] += b * under;
    p.a[i] += a * under;
}

/// What a layer adds under the pixels of a span, a channel an array: `count` kept samples from pixel
/// `at` on (a sample of nothing adds nothing), or opaque-or-not 8-bit texels decoded as a picture's are.
struct UnderSpan {
    Pix p;
    const float* byteToLinear;
    const float* premultipliedByte;
    void samples(const std::uint32_t* v, int at, int count) const {
        int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
        if (wideOutput()) i = samplesWide(v, at, count);
#endif
        for (; i < count; ++i)
            if (v[i])
                addUnderAt(p, at + i, byteToLinear[v[i] & 255], byteToLinear[(v[i] >> 8) & 255],
                           byteToLinear[(v[i] >> 16) & 255], float(v[i] >> 24) * (1.0f / 255.0f));
    }
    void texels(const std::uint8_t* row, int count, const TexelOrder& order) const {
        int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
        if (wideOutput()) i = texelsWide(row, count, order);
#endif
        for (; i < count; ++i) {
            const std::uint8_t* t = row + std::size_t(i) * 4;
            const float* decode = premultipliedByte + std::size_t(t[3]) * 256;
            addUnderAt(p, i, decode[t[order.r]], decode[t[order.g]], decode[t[order.b]],
                       float(t[3]) * (1.0f / 255.0f));
        }
    }
#if defined(DIVEZUZ_WIDE_LANES)
    /// addUnderAt on eight pixels from `i` on, those `add` marks, the sources a channel a register.
    [[gnu::target("avx2")]] void addEight(int i, __m256 add, __m256 r, __m256 g, __m256 b, __m256 a) const {
        const __m256 was = _mm256_loadu_ps(p.a + i);
        const __m256 wants = _mm256_and_ps(add, _mm256_cmp_ps(was, splat8(1), _CMP_NGE_UQ));
        const __m256 under = _mm256_sub_ps(splat8(1), was);
        auto put = [&](float* channel, __m256 source) __attribute__((target("avx2"))) {
            const __m256 now = _mm256_loadu_ps(channel + i);
            _mm256_storeu_ps(channel + i,
                             choose8(wants, _mm256_add_ps(now, _mm256_mul_ps(source, under)), now));
        };
        put(p.r, r);
        put(p.g, g);
        put(p.b, b);
        put(p.a, a);
    }
    [[gnu::target("avx2")]] int samplesWide(const std::uint32_t* v, int at, int count) const {
        const __m256i low = _mm256_set1_epi32(0xff);
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
            const __m256 nonzero = _mm256_castsi256_ps(
                _mm256_xor_si256(_mm256_cmpeq_epi32(s, _mm256_setzero_si256()), _mm256_set1_epi32(-1)));
            auto channel = [&](int shift) __attribute__((target("avx2"))) {
                return _mm256_i32gather_ps(byteToLinear, _mm256_and_si256(_mm256_srli_epi32(s, shift), low),
                                           4);
            };
            const __m256 alpha =
                _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(s, 24)), splat8(1.0f / 255.0f));
            addEight(at + i, nonzero, channel(0), channel(8), channel(16), alpha);
        }
        return i;
    }
    [[gnu::target("avx2")]] int texelsWide(const std::uint8_t* row, int count,
                                           const TexelOrder& order) const {
        const __m256i low = _mm256_set1_epi32(0xff);
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + std::size_t(i) * 4));
            const __m256i alpha = _mm256_srli_epi32(t, 24);
            const __m256i base = _mm256_slli_epi32(alpha, 8);
            auto channel = [&](int at) __attribute__((target("avx2"))) {
                const __m256i code = _mm256_and_si256(_mm256_srl_epi32(t, _mm_cvtsi32_si128(8 * at)), low);
                return _mm256_i32gather_ps(premultipliedByte, _mm256_add_epi32(base, code), 4);
            };
            addEight(i, _mm256_castsi256_ps(_mm256_set1_epi32(-1)), channel(order.r), channel(order.g),
                     channel(order.b), _mm256_mul_ps(_mm256_cvtepi32_ps(alpha), splat8(1.0f / 255.0f)));
        }
        return i;
    }
#endif
};

/// The two rows of `span`, the top one at `place`, as evaluateLayerStack composes them when the still
/// layers `over` lie on a picture `f` whose `texels` cover both rows texel for texel: each row's kept
/// samples added under one another and the texels under them, step for step as the stack's walk adds
/// them, then encoded (`linear` as encodeOutput takes it) and written. False, with what it wrote of no
/// use, where that walk would take another way: a still's samples not kept there, the top one opaque
/// over the whole row (written straight from its codes), or a pixel the picture leaves uncovered (the
/// layers under it would show).
[[gnu::noinline]] bool stillsOverTexels(const LayerStack& stack, const StillsOver& over, const FlatLayer& f,
                                        const std::uint8_t* const (&texels)[2], SpanRows& span,
                                        SpanPlace place, bool linear, std::uint8_t* lumaTop,
                                        std::uint8_t* lumaBottom, std::uint8_t* chroma) {
    const int n = span.n;
    const TransferTables& tables = TransferTables::get();
    PixBuf rows[2];
    for (int k = 0; k < 2; ++k) {
        const UnderSpan under{rows[k].pix(), tables.byteToLinear.data(), tables.premultipliedByte.data()};
        for (float* channel : {rows[k].r, rows[k].g, rows[k].b, rows[k].a})
            std::fill(channel, channel + n, 0.0f);
        bool first = true;
        for (int j = 0; j < over.count; ++j) {
            const int lo = over.lo[j][k], hi = over.hi[j][k];
            if (lo >= hi) continue;
            const FlatLayer& still = stack.layers[over.layer[j]];
            const std::uint32_t* samples = keptSpan(still, *stack.samples[over.layer[j]], span.all()[k],
                                                    SpanPlace{place.row + k, place.col, nullptr}, lo, hi);
            if (!samples) return false;
            if (first && lo == 0 && hi == n &&
                std::all_of(samples, samples + n, [](std::uint32_t v) { return v >> 24 == 255; }))
                return false;
            first = false;
            under.samples(samples, lo, hi - lo);
        }
        under.texels(texels[k], n, TexelOrder{f.ri, f.gi, f.bi});
        if (!std::all_of(rows[k].a, rows[k].a + n, [](float a) { return a >= 1; })) return false;
        encodeOutput(rows[k].pix(), n, linear);
    }
    writeLuma(rows[0], n, lumaTop);
    writeLuma(rows[1], n, lumaBottom);
    writeChroma(rows[0], rows[1], n, chroma);
    return true;
}

} // namespace

void placeOnOutput(LayerStack& stack, const Box& bounds, int width, int height) {
    for (int l = 0; l < stack.count; ++l)
        if (!outputArea(stack.layers[l].reach, bounds, width, height, stack.areas[l]))
            stack.areas[l] = OutputArea{0, width, 0, height};
    stack.placed = true;
}

bool mayConvertPicture(const LayerStack& stack) {
    return std::any_of(stack.layers, stack.layers + stack.count, convertsAsPicture);
}

bool convertOpaquePicture(const LayerStack& stack, float x0, float y, int n, SpanPlace place, bool linear,
                          std::uint8_t* lumaTop, std::uint8_t* lumaBottom, std::uint8_t* chroma) {
    if (n < 2 || n > kSpan || n % 2 != 0 || !place.opaqueOutput) return false;
    SpanRows span(x0, y, n);
    StillsOver over;
    for (int l = 0; l < stack.count; ++l) {
        if (outOfReach(stack, l, place, n, 2)) continue;
        const FlatLayer& f = stack.layers[l];
        int lo[2], hi[2];
        if (!reachesRows(f, span, lo, hi)) continue;
        // A still layer with nothing to show over the span (a page's clear parts) adds nothing there.
        if (clearOver(f, stack.samples[l], span, place, lo, hi)) continue;
        // One that shows something is laid over the picture below, if that is one.
        if (f.sampled && stack.samples[l] && place.row >= 0) {
            if (!over.add(l, lo, hi)) return false;
            continue;
        }
        // The top picture over the span: it takes the whole of both rows, as drawOpaque takes a row.
        if (!convertsAsPicture(f) || lo[0] != 0 || lo[1] != 0 || hi[0] != n || hi[1] != n) return false;
        const std::uint8_t* texels[2];
        for (int k = 0; k < 2; ++k) {
            Taps taps;
            int column, row;
            if (!endsInside(f, span.rows[k], n, taps) || !wholeTexels(f, taps, n, column, row) ||
                column < 0 || column + n > f.width)
                return false;
            texels[k] = f.base + std::size_t(row) * f.bytesPerRow + std::size_t(column) * 4;
        }
        if (over.count > 0)
            return stillsOverTexels(stack, over, f, texels, span, place, linear, lumaTop, lumaBottom, chroma);
        return opaqueTexelsToNV12(texels[0], texels[1], n, TexelOrder{f.ri, f.gi, f.bi}, place.opaqueOutput,
                                  lumaTop, lumaBottom, chroma);
    }
    return false;
}

bool mayCopyVideo(const LayerStack& stack) {
    return std::any_of(stack.layers, stack.layers + stack.count, copiesAsVideo);
}

bool copyOpaqueVideo(const LayerStack& stack, float x0, float y, int n, std::uint8_t* lumaTop,
                     std::uint8_t* lumaBottom, std::uint8_t* chroma) {
    if (n < 2 || n > kSpan || n % 2 != 0) return false;
    SpanRows span(x0, y, n);
    for (int l = 0; l < stack.count; ++l) {
        const FlatLayer& f = stack.layers[l];
        int lo[2], hi[2];
        if (!reachesRows(f, span, lo, hi)) continue;
        if (!copiesAsVideo(f)) return false;
        int column[2], row[2];
        for (int k = 0; k < 2; ++k) {
            Taps taps;
            if (!endsInside(f, span.rows[k], n, taps) || !wholeTexels(f, taps, n, column[k], row[k]))
                return false;
        }
        // Both rows over one chroma row, the span's first column on a chroma pair, the run inside the frame.
        if (row[1] != row[0] + 1 || row[0] % 2 != 0 || column[0] != column[1] || column[0] % 2 != 0 ||
            column[0] < 0 || column[0] + n > f.width)
            return false;
        const std::size_t at = std::size_t(column[0]);
        std::memcpy(lumaTop, f.base + std::size_t(row[0]) * f.bytesPerRow + at, std::size_t(n));
        std::memcpy(lumaBottom, f.base + std::size_t(row[1]) * f.bytesPerRow + at, std::size_t(n));
        std::memcpy(chroma, f.chroma + std::size_t(row[0] / 2) * f.bytesPerRow + at, std::size_t(n));
        return true;
    }
    return false;
}

bool outputArea(const Box& reach, const Box& bounds, int width, int height, OutputArea& area) {
    const double x0 = std::floor(reach.x0 - bounds.x0) - 2, x1 = std::ceil(reach.x1 - bounds.x0) + 2;
    const double y0 = std::floor(bounds.y1 - reach.y1) - 2, y1 = std::ceil(bounds.y1 - reach.y0) + 2;
    if (std::isnan(x0) || std::isnan(x1) || std::isnan(y0) || std::isnan(y1)) return false;
    area.col0 = int(std::clamp(x0, 0.0, double(width)));
    area.col1 = int(std::clamp(x1, 0.0, double(width)));
    area.row0 = int(std::clamp(y0, 0.0, double(height)));
    area.row1 = int(std::clamp(y1, 0.0, double(height)));
    return true;
}

bool planLayerStack(const Node& root, const RasterLevel& level, LayerStack& stack) {
    stack.count = 0;
    stack.placed = false;
    bool anyFast = false;
    const Node* at = &root;
    for (;;) {
        const bool more = at->step == Step::sourceOver && stack.count < LayerStack::kMaxLayers - 2;
        const Node& layer = more ? *at->inputs[0] : *at;
        if (layer.step != Step::empty) {
            FlatLayer top;
            top.node = &layer;
            top.reach = layer.extent;
            top.spaces = 1;
            unbounded(top.space[0]);
            if (addLayer(layer, level, top, stack, 0)) {
                anyFast = true;
            } else {
                FlatLayer& f = stack.layers[stack.count++];
                f = top;
                f.fast = false;
            }
        }
        if (!more) break;
        at = at->inputs[1].get();
    }
    return anyFast;
}

bool evaluateLayerStack(const LayerStack& stack, const RasterLevel& level, Coords c, int n, Pix out,
                        SpanPlace place) {
    // Pixel by pixel, RGBA in one vector, while the layers are added: cleared when the first layer
    // with pixels in the span is met, all of them uncovered until then.
    F4 acc[kSpan];
    bool touched = false;
    for (int l = 0; l < stack.count; ++l) {
        if (outOfReach(stack, l, place, n, 1)) continue;
        const FlatLayer& f = stack.layers[l];
        int lo, hi;
        if (!rowRange(f.reach, c, n, lo, hi)) rangeIn(f.reach, c, n, lo, hi);
        // Only pixels the layers above leave partly uncovered ask this one for anything.
        int from = lo, to = hi;
        if (touched) {
            from = firstUncovered(acc, lo, hi);
            while (to > from && acc[to - 1][3] >= 1)
                --to;
        }
        if (from >= to) continue;
        if (!touched) {
            // Opaque over the whole span: nothing under it shows, and each pixel is its texel encoded.
            if (place.opaqueOutput && f.fast && lo == 0 && hi == n &&
                (f.sampled && stack.samples[l] ? drawOpaqueKept(f, *stack.samples[l], c, n, place, out)
                                               : drawOpaque(f, c, n, place.opaqueOutput, out)))
                return true;
            // A clip over the whole span: nothing under it shows either, and its filtered texels are
            // what the span adds up to.
            if (f.video && lo == 0 && hi == n && drawCoveringVideo(f, c, n, out)) return false;
            std::fill(acc, acc + n, splat(0));
            touched = true;
        }
        if (f.fast) {
            // A fast layer reads its texels the same way over its whole run, asked for or not.
            if (f.sampled && place.row >= 0) {
                LayerSamples* kept = stack.samples[l];
                if (!kept || !addKept(f, *kept, c, place, lo, hi, from, to, acc))
                    addFresh(f, c, lo, hi, from, to, acc);
                continue;
            }
            composeFast(f, c.at(lo), hi - lo, AddUnder{acc + lo, from - lo, to - lo});
            continue;
        }
        PixBuf layer;
        evaluateWithin(*f.node, f.reach, level, c.at(from), to - from, layer.pix());
        for (int i = 0; i < to - from; ++i)
            addUnder(acc[from + i], F4{layer.r[i], layer.g[i], layer.b[i], layer.a[i]});
    }
    if (!touched) std::fill(acc, acc + n, splat(0));
    toPlanes(acc, n, out);
    return false;
}

} // namespace divezuz::image_detail
