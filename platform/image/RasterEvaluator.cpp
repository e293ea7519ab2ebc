/*
 * Computes one span of a recipe, at most kSpan pixels, by walking the node tree from the output
 * back to its sources. evaluateSpan switches on the step: leaves write pixels straight away, steps
 * that move positions recurse with new coordinates, and steps that change colour let their input
 * fill `out` and then rework it in place. Colour passes between steps premultiplied; the
 * non-linear ones divide alpha out and multiply it back themselves. Intermediates drawn beforehand
 * are found in the RasterLevel, which is handed down unchanged, while scratch pixels and
 * coordinates live on the stack of each call. The wide-lane helpers do the first whole groups of
 * eight pixels and leave the rest to the plain loops.
 */
#include "platform/image/RasterOutput.h"
#include "platform/image/RasterSpan.h"
#include "platform/image/RasterWide.h"
#include "platform/image/TransferTables.h"

#include <algorithm>
#include <cmath>

// The steps of a recipe over one span, with the maths of the GL renderer's generated shaders. Each
// step asks its inputs only for the pixels it needs: the part of the span inside a crop or a layer's
// extent, and nothing under pixels that are already opaque.

namespace divezuz::image_detail {

namespace {

// The box is half open: a position on x0 or y0 is inside, one on x1 or y1 is outside, so of two
// boxes sharing an edge just one claims a pixel there. A position that is not a number fails the
// comparisons and counts as outside.
bool insideBox(float x, float y, const Box& b) {
    return double(x) >= b.x0 && double(y) >= b.y0 && double(x) < b.x1 && double(y) < b.y1;
}

// Turns 0.25 at alpha 0.5 into 0.5. Where alpha is zero, negative or not a number the factor is 0
// instead of a division, and alpha itself becomes 0, so premultiply afterwards yields a
// transparent pixel.
void unpremultiply(Pix p, int n) {
    for (int i = 0; i < n; ++i) {
        float a = p.a[i];
        float inv = a > 0 ? 1.0f / a : 0.0f;
        p.r[i] *= inv;
        p.g[i] *= inv;
        p.b[i] *= inv;
        if (!(a > 0)) p.a[i] = 0;
    }
}

void premultiply(Pix p, int n) {
    for (int i = 0; i < n; ++i) {
        p.r[i] *= p.a[i];
        p.g[i] *= p.a[i];
        p.b[i] *= p.a[i];
    }
}

// Maps positions by x' = a·x + c·y + tx and y' = b·x + d·y + ty. The matrix is narrowed to float
// once, before the loop. Evenly spaced positions stay evenly spaced up to rounding, which is why a
// transform can pass on the linear flag.
void affineCoords(const Affine& m, Coords c, int n, float* x, float* y) {
    const float a = float(m.a), b = float(m.b), cc = float(m.c), d = float(m.d), tx = float(m.tx),
                ty = float(m.ty);
    for (int i = 0; i < n; ++i) {
        x[i] = a * c.x[i] + cc * c.y[i] + tx;
        y[i] = b * c.x[i] + d * c.y[i] + ty;
    }
}

// Moves `from` towards `to` in place: t of 0 leaves it, t of 1 gives `to`. All three are read from
// index 0, so a caller working on part of a span must offset `from` and `t` to match the first
// pixel of `to`.
void lerp(Pix from, const PixBuf& to, const float* t, int n) {
    for (int i = 0; i < n; ++i) {
        float k = t[i];
        from.r[i] += (to.r[i] - from.r[i]) * k;
        from.g[i] += (to.g[i] - from.g[i]) * k;
        from.b[i] += (to.b[i] - from.b[i]) * k;
        from.a[i] += (to.a[i] - from.a[i]) * k;
    }
}

// Premultiplied source-over: the top is drawn straight into `out`, then the bottom is added times
// one minus the top's alpha. A top of 0.25 at alpha 0.25 over an opaque 0.5 gives 0.25 + 0.5 ·
// 0.75 = 0.625.
void sourceOver(const Node& node, const RasterLevel& level, Coords c, int n, Pix out) {
    const Node& top = *node.inputs[0];
    const Node& bottom = *node.inputs[1];
    evaluateWithin(top, top.extent, level, c, n, out);
    // Only pixels the top leaves partly uncovered ask the bottom for anything.
    int lo = 0, hi = n;
    while (lo < n && out.a[lo] >= 1)
        ++lo;
    while (hi > lo && out.a[hi - 1] >= 1)
        --hi;
    // With the top opaque all along, or nothing beneath it, `out` already holds the answer.
    if (lo >= hi || bottom.step == Step::empty) return;
    PixBuf under;
    // The bottom is evaluated from pixel `lo` on, so its first pixel is index 0 of `under`; hence
    // the index i - lo below.
    evaluateWithin(bottom, bottom.extent, level, c.at(lo), hi - lo, under.pix());
    for (int i = lo; i < hi; ++i) {
        float k = 1 - out.a[i];
        // Opaque pixels can still lie between the two ends. An alpha above 1 would make the factor
        // negative and subtract the bottom.
        if (k <= 0) continue;
        int j = i - lo;
        out.r[i] += under.r[j] * k;
        out.g[i] += under.g[j] * k;
        out.b[i] += under.b[j] * k;
        out.a[i] += under.a[j] * k;
    }
}

#if defined(DIVEZUZ_WIDE_LANES)
/// lookUp on eight lanes, the table read by gathers; a value that is not a number reads the first entry.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 lookUp8(const float* table, __m256 v) {
    const __m256 steps = splat8(float(TransferTables::kSteps)), zero = _mm256_setzero_ps();
    // Values at or below 0 map to position 0 and those at or above 1 to kSteps. Both comparisons
    // are false for a value that is not a number, so it passes through the multiplication and is
    // replaced by 0 in the next step, before it can become a gather index.
    const __m256 t =
        choose8(_mm256_cmp_ps(v, zero, _CMP_LE_OQ), zero,
                choose8(_mm256_cmp_ps(v, splat8(1), _CMP_GE_OQ), steps, _mm256_mul_ps(v, steps)));
    const __m256i i = _mm256_cvttps_epi32(choose8(_mm256_cmp_ps(t, t, _CMP_ORD_Q), t, zero));
    const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
    // An input of 1 gives index kSteps with fraction 0, and the second gather still reads the
    // entry after it. The table therefore needs a finite entry at kSteps + 1.
    const __m256 low = _mm256_i32gather_ps(table, i, 4), high = _mm256_i32gather_ps(table + 1, i, 4);
    return _mm256_add_ps(low, _mm256_mul_ps(_mm256_sub_ps(high, low), f));
}

/// transferCurve eight pixels at a time, lane for lane its steps; the pixels from the one it returns
/// on, and any eight with an extended value beyond the tables, are left for the four-lane steps.
[[gnu::target("avx2")]] int transferCurveWide(const float* table, bool clamped, Pix p, int n) {
    // `sign` has just the sign bit set in each lane: andnot with it gives the magnitude, and with
    // it gives the sign to put back after the lookup.
    const __m256 zero = _mm256_setzero_ps(), one = splat8(1), sign = splat8(-0.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 a = _mm256_loadu_ps(p.a + i);
        const __m256 positive = _mm256_cmp_ps(a, zero, _CMP_GT_OQ);
        if (_mm256_movemask_ps(positive) == 0) {
            // Nothing shows (a keyed-out background, say): each channel, times an alpha of 0, reads the
            // table's first entry (mirrored for a negative zero when extended) and is multiplied by 0
            // again, which is what the lookups would find.
            const __m256 c[3] = {_mm256_mul_ps(_mm256_loadu_ps(p.r + i), zero),
                                 _mm256_mul_ps(_mm256_loadu_ps(p.g + i), zero),
                                 _mm256_mul_ps(_mm256_loadu_ps(p.b + i), zero)};
            // An infinite or not-a-number colour times 0 is not a number, which the shortcut would
            // not reproduce. Such a group goes on to the full steps below.
            const __m256 numbers = _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(c[0], c[0], _CMP_ORD_Q), _mm256_cmp_ps(c[1], c[1], _CMP_ORD_Q)),
                _mm256_cmp_ps(c[2], c[2], _CMP_ORD_Q));
            if (_mm256_movemask_ps(numbers) == 0xff) {
                const __m256 first = splat8(table[0]);
                float* channels[3] = {p.r + i, p.g + i, p.b + i};
                for (int k = 0; k < 3; ++k)
                    _mm256_storeu_ps(
                        channels[k],
                        _mm256_mul_ps(clamped ? first : _mm256_or_ps(first, _mm256_and_ps(sign, c[k])),
                                      zero));
                _mm256_storeu_ps(p.a + i, zero);
                continue;
            }
        }
        // Lanes with zero alpha divide by zero here, but the choice throws that quotient away and
        // takes 0, as unpremultiply does.
        const __m256 inv = choose8(positive, _mm256_div_ps(one, a), zero);
        a = choose8(positive, a, zero);
        __m256 c[3] = {_mm256_mul_ps(_mm256_loadu_ps(p.r + i), inv),
                       _mm256_mul_ps(_mm256_loadu_ps(p.g + i), inv),
                       _mm256_mul_ps(_mm256_loadu_ps(p.b + i), inv)};
        if (!clamped) {
            // Within -1…1 the curve is the table's, mirrored; beyond it (or not a number) it is not.
            const __m256 inside =
                _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, c[0]), one, _CMP_LE_OQ),
                                            _mm256_cmp_ps(_mm256_andnot_ps(sign, c[1]), one, _CMP_LE_OQ)),
                              _mm256_cmp_ps(_mm256_andnot_ps(sign, c[2]), one, _CMP_LE_OQ));
            // Nothing of this group has been stored yet, so its pixels are still untouched input
            // and the caller can start again exactly at i. Later groups are left to the caller
            // too, even when their values are in range.
            if (_mm256_movemask_ps(inside) != 0xff) return i;
            for (__m256& v : c)
                v = _mm256_or_ps(lookUp8(table, _mm256_andnot_ps(sign, v)), _mm256_and_ps(sign, v));
        } else {
            for (__m256& v : c)
                v = lookUp8(table, v);
        }
        _mm256_storeu_ps(p.r + i, _mm256_mul_ps(c[0], a));
        _mm256_storeu_ps(p.g + i, _mm256_mul_ps(c[1], a));
        _mm256_storeu_ps(p.b + i, _mm256_mul_ps(c[2], a));
        _mm256_storeu_ps(p.a + i, a);
    }
    return i;
}
#endif

// Applies the curve to straight colour, since it is not linear: 0.25 at alpha 0.5 has to be looked
// up as 0.5. Mode 0 takes the table for each value; other modes use the extended functions, which
// also handle values outside 0…1. Alpha is not curved.
void transferCurve(const Node& node, Pix p, int n) {
    const bool clamped = node.mode == 0;
    const bool encode = node.step == Step::toSRGB;
    const TransferTables& t = TransferTables::get();
#if defined(DIVEZUZ_WIDE_LANES)
    if (wideOutput()) {
        const int done = transferCurveWide(encode ? t.toEncoded.data() : t.toLinear.data(), clamped, p, n);
        // Steps past the pixels already converted; going over them again would apply the curve
        // twice.
        p = p.at(done);
        n -= done;
    }
#endif
    unpremultiply(p, n);
    for (float* channel : {p.r, p.g, p.b}) {
        if (clamped) {
            const auto& table = encode ? t.toEncoded : t.toLinear;
            for (int i = 0; i < n; ++i)
                channel[i] = lookUp(table, channel[i]);
        } else if (encode) {
            for (int i = 0; i < n; ++i)
                channel[i] = linearToSrgbFast(t, channel[i]);
        } else {
            for (int i = 0; i < n; ++i)
                channel[i] = srgbToLinearFast(t, channel[i]);
        }
    }
    premultiply(p, n);
}

// values[0…15] are the matrix, four to a row, one row for each output channel, and values[16…19]
// are added to the rows. The general way works on straight colour and takes the result as straight
// colour too.
void colorMatrix(const Node& node, Pix p, int n) {
    if (onlyScalesAlpha(node)) {
        // Only alpha scaled: the same as scaling the premultiplied colour.
        const float k = node.values[15];
        for (int i = 0; i < n; ++i) {
            p.r[i] *= k;
            p.g[i] *= k;
            p.b[i] *= k;
            p.a[i] *= k;
        }
        return;
    }
    unpremultiply(p, n);
    const float* v = node.values.data();
    for (int i = 0; i < n; ++i) {
        // The four inputs are copied first, because each row needs all of them and the pixel is
        // overwritten below.
        float r = p.r[i], g = p.g[i], b = p.b[i], a = p.a[i];
        float o[4];
        for (int row = 0; row < 4; ++row)
            o[row] =
                v[row * 4] * r + v[row * 4 + 1] * g + v[row * 4 + 2] * b + v[row * 4 + 3] * a + v[16 + row];
        // Colour is multiplied by the new alpha, not the old. A transparent pixel can thus become
        // visible when the added alpha term is above zero.
        p.r[i] = o[0] * o[3];
        p.g[i] = o[1] * o[3];
        p.b[i] = o[2] * o[3];
        p.a[i] = o[3];
    }
}

// values[0…3] are the lower bounds of r, g, b and a, values[4…7] the upper ones; each lower bound
// must not exceed its upper. Alpha is clamped before premultiply, so the colour is multiplied by
// the clamped alpha.
void colorClamp(const Node& node, Pix p, int n) {
    unpremultiply(p, n);
    const float* v = node.values.data();
    float* channels[4] = {p.r, p.g, p.b, p.a};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < n; ++i)
            channels[k][i] = std::clamp(channels[k][i], v[k], v[4 + k]);
    premultiply(p, n);
}

// Coverage comes from the signed distance d to the outline, negative inside, as a ramp one unit
// wide. For a box 0…10 with radius 2, at y = 5: x = 9.5 gives d = -0.5 and coverage 1, x = 10
// gives 0.5, and x = 10.5 gives 0.
void roundedRect(const Node& node, Coords c, int n, Pix out) {
    const Box& b = node.box;
    const float hx = float((b.x1 - b.x0) / 2), hy = float((b.y1 - b.y0) / 2);
    const float cx = float(b.x0) + hx, cy = float(b.y0) + hy;
    // The radius is held to half the shorter side; beyond that the corner arcs would overlap.
    const float r = std::clamp(node.values[0], 0.0f, std::min(hx, hy));
    // The colour in values[1…4] is scaled by coverage in all four channels alike, so it has to be
    // premultiplied already.
    const float* col = node.values.data() + 1;
    for (int i = 0; i < n; ++i) {
        float qx = std::fabs(c.x[i] - cx) - hx + r, qy = std::fabs(c.y[i] - cy) - hy + r;
        float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
        float d = std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - r;
        float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
        out.r[i] = col[0] * cov;
        out.g[i] = col[1] * cov;
        out.b[i] = col[2] * cov;
        out.a[i] = col[3] * cov;
    }
}

// Looks straight colour up in the cube, blending the eight entries around it. In mode 1 the cube
// is indexed by sRGB-encoded values and its result is decoded to linear again.
void colorCube(const Node& node, Pix p, int n) {
    unpremultiply(p, n);
    const CubeSource& cube = *node.cube;
    const int dim = cube.dimension;
    const float* data = cube.data.data();
    const bool encoded = node.mode == 1;
    const TransferTables& t = TransferTables::get();
    const float top = float(dim - 1);
    for (int i = 0; i < n; ++i) {
        float in[3] = {p.r[i], p.g[i], p.b[i]};
        int i0[3];
        float f[3];
        for (int k = 0; k < 3; ++k) {
            float v = encoded ? lookUp(t.toEncoded, in[k]) : in[k];
            v = std::clamp(v, 0.0f, 1.0f) * top;
            // With 17 entries a side, 0.3 lands at 4.8: entry 4, fraction 0.8. A value of 1 lands
            // on the last entry with fraction 0, and the neighbour index below is held to dim - 1
            // so that it stays within the table.
            i0[k] = std::min(int(v), dim - 1);
            f[k] = v - float(i0[k]);
        }
        float o[4] = {0, 0, 0, 0};
        for (int corner = 0; corner < 8; ++corner) {
            float w = 1;
            std::size_t at = 0;
            // Bit k of `corner` picks the lower or upper neighbour on axis k. Going from blue down
            // to red makes red the fastest index: with dim 4, entry (1, 2, 3) is at 3·16 + 2·4 + 1
            // = 57, and each entry is four floats.
            for (int k = 2; k >= 0; --k) {
                bool high = (corner >> k) & 1;
                int idx = std::min(i0[k] + (high ? 1 : 0), dim - 1);
                w *= high ? f[k] : 1 - f[k];
                at = at * std::size_t(dim) + std::size_t(idx);
            }
            const float* e = data + at * 4;
            for (int k = 0; k < 4; ++k)
                o[k] += w * e[k];
        }
        if (encoded)
            for (int k = 0; k < 3; ++k)
                o[k] = srgbToLinearFast(t, o[k]);
        // The cube's alpha multiplies the pixel's, and the looked-up colour is premultiplied by
        // the product.
        float a = o[3] * p.a[i];
        p.r[i] = o[0] * a;
        p.g[i] = o[1] * a;
        p.b[i] = o[2] * a;
        p.a[i] = a;
    }
}

// One direction of a Gaussian blur, horizontal in mode 0 and vertical otherwise. The input is
// evaluated 2·reach + 1 times over the whole span, each time shifted by a whole unit, and summed
// into `out`, which must start cleared.
void blur(const Node& node, const RasterLevel& level, Coords c, int n, Pix out) {
    const int r = int(node.values[0]);
    const double sigma = node.values[1];
    const bool horizontal = node.mode == 0;
    float x[kSpan], y[kSpan];
    std::copy(c.x, c.x + n, x);
    std::copy(c.y, c.y + n, y);
    float* moved = horizontal ? x : y;
    const float* base = horizontal ? c.x : c.y;
    out.clear(n);
    PixBuf tap;
    // Gaussian weights from the recurrence q^((m+1)²) = q^(m²)·q^(2m+1): one exp per span, not per tap.
    constexpr int kMaxReach = 1000;
    float weights[kMaxReach + 1];
    const int reach = std::clamp(r, 0, kMaxReach);
    // For sigma 1, q is 0.6065. The first weight is q, then the step becomes q³ = 0.2231 and the
    // second weight 0.1353, which is e^-2. A sigma of zero or less gives q = 1, so every tap
    // weighs the same.
    const double q = sigma > 0 ? std::exp(-1.0 / (2.0 * double(sigma) * double(sigma))) : 1.0;
    double w = 1, step = q, total = 1;
    weights[0] = 1;
    for (int m = 1; m <= reach; ++m) {
        w *= step;
        step *= q * q;
        weights[m] = float(w);
        total += 2 * w;
    }
    // The total counts each side tap twice and the centre once. Dividing by it makes the weights
    // sum to 1, so a flat colour keeps its brightness although the tails are cut at `reach`.
    const float norm = float(1 / total);
    for (int k = -reach; k <= reach; ++k) {
        const float wk = weights[k < 0 ? -k : k] * norm;
        // Positions are taken afresh from the original ones for each tap, so rounding does not
        // build up. All pixels shift alike, which keeps the span linear if it was.
        for (int i = 0; i < n; ++i)
            moved[i] = base[i] + float(k);
        evaluateSpan(*node.inputs[0], level, Coords{x, y, c.linear}, n, tap.pix());
        for (int i = 0; i < n; ++i) {
            out.r[i] += tap.r[i] * wk;
            out.g[i] += tap.g[i] * wk;
            out.b[i] += tap.b[i] * wk;
            out.a[i] += tap.a[i] * wk;
        }
    }
}

/// The non-image arguments of a kernel in order, as its CPU form takes them.
int kernelValues(const Node& node, std::array<float, 4>* values, int capacity) {
    // An argument of size 0 is an image's place and is skipped, so the values close up: sizes 0,
    // 1, 0, 4 give two values, from arguments 1 and 3.
    int count = 0;
    for (std::size_t i = 0; i < node.arguments.size() && count < capacity; ++i)
        if (node.argumentSizes[i] > 0) values[count++] = node.arguments[i];
    return count;
}

// These bounds size the stack arrays of both kernel steps. Inputs and values past them are not
// handed to the kernel.
constexpr int kMaxKernelImages = 8;
constexpr int kMaxKernelValues = 32;

// Runs a kernel whose inputs are all read at the pixel's own position: each image is evaluated
// over the same span and handed over as interleaved RGBA. One PixBuf serves all the inputs, since
// interleave copies it out before the next is evaluated.
void colorKernel(const Node& node, const RasterLevel& level, Coords c, int n, Pix out) {
    const auto color = node.kernel ? node.kernel->cpu.color : nullptr;
    if (!color) {
        // Without a CPU form a kernel leaves its first image as it is.
        if (node.inputs.empty())
            out.clear(n);
        else
            evaluateSpan(*node.inputs[0], level, c, n, out);
        return;
    }
    std::array<float, 4> values[kMaxKernelValues];
    kernelValues(node, values, kMaxKernelValues);
    const int images = std::min(int(node.inputs.size()), kMaxKernelImages);
    alignas(32) float pixels[kMaxKernelImages][kSpan * 4];
    const float* pointers[kMaxKernelImages];
    PixBuf input;
    for (int k = 0; k < images; ++k) {
        evaluateSpan(*node.inputs[std::size_t(k)], level, c, n, input.pix());
        interleave(input, n, pixels[k]);
        pointers[k] = pixels[k];
    }
    alignas(32) float result[kSpan * 4];
    color(pointers, values, n, result);
    deinterleave(result, n, out);
}

// Runs a kernel that chooses where to read: it gets the span's positions and a sampler over grids
// drawn earlier, instead of pixels evaluated here.
void generalKernel(const Node& node, const RasterLevel& level, Coords c, int n, Pix out) {
    const auto general = node.kernel ? node.kernel->cpu.general : nullptr;
    if (!general) {
        if (node.inputs.empty())
            out.clear(n);
        else
            evaluateSpan(*node.inputs[0], level, c, n, out);
        return;
    }
    // Image arguments are materialised; the kernel reads them through the sampler.
    const int images = std::min(int(node.inputs.size()), kMaxKernelImages);
    KernelSampler::Grid grids[kMaxKernelImages];
    // An input with no grid leaves its slot at the default, so the images after it keep their
    // argument numbers.
    for (int k = 0; k < images; ++k)
        if (const RasterGrid* g = level.find(node.inputs[std::size_t(k)].get()))
            grids[k] = {g->box.x0, g->box.y0, g->width, g->height, g->pixels.data()};
    KernelSampler sampler(grids, images);
    std::array<float, 4> values[kMaxKernelValues];
    kernelValues(node, values, kMaxKernelValues);
    alignas(32) float result[kSpan * 4];
    general(sampler, values, c.x, c.y, n, result);
    deinterleave(result, n, out);
}

#if defined(DIVEZUZ_WIDE_LANES)
// The loads are aligned, so the channels of a PixBuf must start on 32-byte boundaries.
// deinterleaveWide stores unaligned, because its `out` may begin anywhere in a span.
[[gnu::target("avx2")]] int interleaveWide(const PixBuf& p, int n, float* out) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        storeTexels8(_mm256_load_ps(p.r + i), _mm256_load_ps(p.g + i), _mm256_load_ps(p.b + i),
                     _mm256_load_ps(p.a + i), out + std::size_t(i) * 4);
    return i;
}
[[gnu::target("avx2")]] int deinterleaveWide(const float* in, int n, Pix out) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 r, g, b, a;
        loadTexels8(in + std::size_t(i) * 4, r, g, b, a);
        _mm256_storeu_ps(out.r + i, r);
        _mm256_storeu_ps(out.g + i, g);
        _mm256_storeu_ps(out.b + i, b);
        _mm256_storeu_ps(out.a + i, a);
    }
    return i;
}
#endif

} // namespace

// Both directions let the wide form do whole groups of eight and finish one by one from the index
// it returns: of 19 pixels, 16 go wide and 3 remain.
void interleave(const PixBuf& p, int n, float* out) {
    int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
    if (wideOutput()) i = interleaveWide(p, n, out);
#endif
    for (; i < n; ++i) {
        out[4 * i] = p.r[i];
        out[4 * i + 1] = p.g[i];
        out[4 * i + 2] = p.b[i];
        out[4 * i + 3] = p.a[i];
    }
}

void deinterleave(const float* in, int n, Pix out) {
    int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
    if (wideOutput()) i = deinterleaveWide(in, n, out);
#endif
    for (; i < n; ++i) {
        out.r[i] = in[4 * i];
        out.g[i] = in[4 * i + 1];
        out.b[i] = in[4 * i + 2];
        out.a[i] = in[4 * i + 3];
    }
}

// Index 15, the alpha scale, is the one value left free; the other fifteen must match the identity
// exactly and the four added terms must be zero. A match lets colorMatrix work on premultiplied
// colour.
bool onlyScalesAlpha(const Node& node) {
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 15; ++i)
        if (node.values[i] != identity[i]) return false;
    for (std::size_t i = 16; i < 20; ++i)
        if (node.values[i] != 0) return false;
    return true;
}

// Finds the range [lo, hi) from the first pixel inside the box to the last, with lo == hi when
// there is none. On a line everything between them is inside too; for other positions the range
// may hold pixels outside, which the caller must test.
void rangeIn(const Box& box, Coords c, int n, int& lo, int& hi) {
    lo = 0;
    hi = n;
    if (c.linear && n > 2) {
        // Positions on a line: solve for the run inside the box, then settle its ends by testing.
        double first = 0, last = n;
        // Solves low <= p0 + i·d < high for i. With p0 = 0.5, d = 1 and a box 10…20, i runs from
        // 9.5 to 19.5; widening gives 8 and 21, and testing settles on 10 and 20.
        auto limit = [&](double p0, double d, double low, double high) {
            if (d == 0) {
                // A coordinate that does not change along the span is inside for all its pixels or
                // for none; -1 empties the range.
                if (!(p0 >= low && p0 < high)) last = -1;
                return;
            }
            double a = (low - p0) / d, b = (high - p0) / d;
            // Positions that run backwards meet the upper edge first.
            if (d < 0) std::swap(a, b);
            first = std::max(first, a);
            last = std::min(last, b);
        };
        limit(c.x[0], double(c.x[n - 1] - c.x[0]) / (n - 1), box.x0, box.x1);
        limit(c.y[0], double(c.y[n - 1] - c.y[0]) / (n - 1), box.y0, box.y1);
        if (!(first < last)) {
            hi = 0;
            return;
        }
        // One pixel more at each end makes up for rounding in the division; the loops below take
        // off what is outside.
        lo = std::clamp(int(std::floor(first)) - 1, 0, n);
        hi = std::clamp(int(std::ceil(last)) + 1, lo, n);
    }
    while (lo < hi && !insideBox(c.x[lo], c.y[lo], box))
        ++lo;
    while (hi > lo && !insideBox(c.x[hi - 1], c.y[hi - 1], box))
        --hi;
}

// Evaluates a node where the box covers the span and makes the rest transparent, so all n pixels
// of `out` are written whatever the overlap.
void evaluateWithin(const Node& node, const Box& box, const RasterLevel& level, Coords c, int n, Pix out) {
    int lo, hi;
    rangeIn(box, c, n, lo, hi);
    out.clear(lo);
    out.at(hi).clear(n - hi);
    if (lo >= hi) return;
    evaluateSpan(node, level, c.at(lo), hi - lo, out.at(lo));
    // Positions off a line can leave the box and come back between lo and hi, so each one is
    // tested again.
    if (!c.linear)
        for (int i = lo; i < hi; ++i)
            if (!insideBox(c.x[i], c.y[i], box)) out.r[i] = out.g[i] = out.b[i] = out.a[i] = 0;
}

// Fills `n` pixels of `out` with the node's colour at the positions `c`, given in the node's own
// space. n must not exceed kSpan, the size of the local arrays. `c.linear` promises evenly spaced
// positions, so a step that bends them has to clear it.
void evaluateSpan(const Node& node, const RasterLevel& level, Coords c, int n, Pix out) {
    if (n <= 0) return;
    switch (node.step) {
    case Step::empty:
        out.clear(n);
        return;
    case Step::constant:
        out.fill(n, node.values[0], node.values[1], node.values[2], node.values[3]);
        return;
    case Step::bitmap:
        sampleBitmap(node, c, n, out);
        return;
    case Step::pixelBuffer:
        samplePixelBuffer(node, c, n, out);
        return;
    case Step::texture:
        sampleTexture(node, c, n, out);
        return;
    case Step::materialize:
        // The node named by `inPlace` is computed through its input; other materialized nodes are
        // read from the grid kept for them.
        if (&node == level.inPlace)
            evaluateSpan(*node.inputs[0], level, c, n, out);
        else if (const RasterGrid* g = level.find(&node))
            sampleGrid(*g, c, n, out);
        else
            out.clear(n); // nothing of it was needed
        return;
    case Step::crop:
        evaluateWithin(*node.inputs[0], node.box, level, c, n, out);
        return;
    case Step::transform:
    case Step::tile: {
        float x[kSpan], y[kSpan];
        // The inverse matrix is used because the walk goes from output to source: each output
        // position is turned into the place to read in the input.
        affineCoords(node.inverse, c, n, x, y);
        if (node.step == Step::tile) {
            const Box& b = node.box;
            const float x0 = float(b.x0), y0 = float(b.y0), w = float(b.x1 - b.x0), h = float(b.y1 - b.y0);
            for (int i = 0; i < n; ++i) {
                // Taking the floor wraps positions on both sides of the box: with x0 = 10 and
                // width 4, 9 becomes 10 + (-1 + 4) = 13. The jump at each seam breaks the line, so
                // a tile passes on linear as false.
                x[i] = x0 + (x[i] - x0 - w * std::floor((x[i] - x0) / w));
                y[i] = y0 + (y[i] - y0 - h * std::floor((y[i] - y0) / h));
            }
        }
        evaluateSpan(*node.inputs[0], level, Coords{x, y, c.linear && node.step == Step::transform}, n, out);
        return;
    }
    case Step::sourceOver:
        sourceOver(node, level, c, n, out);
        return;
    case Step::clamp: {
        const Box& b = node.box;
        // Positions are held to the centres of the edge texels, 0.5…9.5 for a box 0…10, so that
        // sampling does not blend in what lies outside. For a box under one unit wide the upper
        // bound is raised to the lower, as std::clamp needs.
        const float x0 = float(b.x0) + 0.5f, y0 = float(b.y0) + 0.5f;
        const float x1 = std::max(float(b.x1) - 0.5f, x0), y1 = std::max(float(b.y1) - 0.5f, y0);
        float x[kSpan], y[kSpan];
        for (int i = 0; i < n; ++i) {
            x[i] = std::clamp(c.x[i], x0, x1);
            y[i] = std::clamp(c.y[i], y0, y1);
        }
        // The run of pixels the clamp leaves where they are, from its first such pixel to its last.
        auto kept = [&](int i) { return x[i] == c.x[i] && y[i] == c.y[i]; };
        int lo = 0, hi = n;
        while (lo < n && !kept(lo))
            ++lo;
        while (hi > lo && !kept(hi - 1))
            --hi;
        // A run the clamp left alone is still a row: a kernel's input inside its picture then reads one
        // texel a pixel, not four. The ends it moved, at the picture's edges, are read apart.
        const bool whole = lo == 0 && hi == n;
        if (!c.linear || whole || lo >= hi) {
            evaluateSpan(*node.inputs[0], level, Coords{x, y, c.linear && whole}, n, out);
            return;
        }
        // The middle may be called linear only if no pixel in it was moved; otherwise the whole
        // span is read as scattered positions.
        for (int i = lo; i < hi; ++i)
            if (x[i] != c.x[i] || y[i] != c.y[i]) {
                evaluateSpan(*node.inputs[0], level, Coords{x, y, false}, n, out);
                return;
            }
        const Coords moved{x, y, false};
        // Sixteen pixels from x = -1.5 over a box 0…10 split into 2 moved, 10 kept and 4 moved. An
        // empty end costs nothing, since evaluateSpan returns at once for n = 0.
        evaluateSpan(*node.inputs[0], level, moved, lo, out);
        evaluateSpan(*node.inputs[0], level, Coords{x, y, true}.at(lo), hi - lo, out.at(lo));
        evaluateSpan(*node.inputs[0], level, moved.at(hi), n - hi, out.at(hi));
        return;
    }
    case Step::toSRGB:
        // A video frame's values are sRGB-encoded: read texel for texel, they are the encode of their
        // decode, as a kernel's input reads them.
        if (node.inputs[0]->step == Step::pixelBuffer && sampleVideoEncoded(*node.inputs[0], c, n, out))
            return;
        // When the direct read declines, the frame is evaluated the ordinary way and then encoded.
        [[fallthrough]];
    case Step::fromSRGB:
        evaluateSpan(*node.inputs[0], level, c, n, out);
        transferCurve(node, out, n);
        return;
    case Step::colorMatrix:
        evaluateSpan(*node.inputs[0], level, c, n, out);
        colorMatrix(node, out, n);
        return;
    case Step::colorClamp:
        evaluateSpan(*node.inputs[0], level, c, n, out);
        colorClamp(node, out, n);
        return;
    // Inputs are the image, the background and the mask, in that order. Mode 1 takes the mask's
    // alpha as the weight; other modes take its luminance with the Rec. 709 weights. A weight of
    // 0.25 between background 0.8 and image 0.4 gives 0.7.
    case Step::blendMask: {
        PixBuf mask;
        evaluateSpan(*node.inputs[2], level, c, n, mask.pix());
        float k[kSpan];
        for (int i = 0; i < n; ++i)
            k[i] =
                node.mode == 1 ? mask.a[i] : 0.2126f * mask.r[i] + 0.7152f * mask.g[i] + 0.0722f * mask.b[i];
        // The background only where the mask lets it show, the image only where the mask takes it.
        if (node.inputs[1]->step == Step::empty)
            out.clear(n);
        else
            evaluateSpan(*node.inputs[1], level, c, n, out);
        int lo = 0, hi = n;
        while (lo < n && k[lo] == 0)
            ++lo;
        while (hi > lo && k[hi - 1] == 0)
            --hi;
        // A mask that is zero all along leaves the background as the result, and the image is not
        // evaluated.
        if (lo >= hi) return;
        PixBuf image;
        evaluateSpan(*node.inputs[0], level, c.at(lo), hi - lo, image.pix());
        lerp(out.at(lo), image, k + lo, hi - lo);
        return;
    }
    case Step::roundedRect:
        roundedRect(node, c, n, out);
        return;
    case Step::colorCube:
        evaluateSpan(*node.inputs[0], level, c, n, out);
        colorCube(node, out, n);
        return;
    // A blendMask with one weight for the whole span: values[0] of 0 gives input 1, and 1 gives
    // input 0. Both inputs are evaluated in full whatever the weight.
    case Step::mix: {
        evaluateSpan(*node.inputs[1], level, c, n, out);
        PixBuf image;
        evaluateSpan(*node.inputs[0], level, c, n, image.pix());
        float t[kSpan];
        std::fill(t, t + n, node.values[0]);
        lerp(out, image, t, n);
        return;
    }
    case Step::blur:
        blur(node, level, c, n, out);
        return;
    case Step::colorKernel:
        colorKernel(node, level, c, n, out);
        return;
    case Step::generalKernel:
        generalKernel(node, level, c, n, out);
        return;
    }
    // Reached by a step value that no case handles; clearing keeps the caller from reading pixels
    // that were not written.
    out.clear(n);
}

} // namespace divezuz::image_detail
