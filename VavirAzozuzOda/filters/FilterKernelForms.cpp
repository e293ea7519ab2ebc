#include "VavirAzozuzOda/filters/FilterKernelForms.h"

#include "platform/image/RasterOutput.h"
#include "platform/image/RasterVector.h"
#include "platform/image/RasterWide.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// Called per span of pixels on rendering threads: nothing here allocates, locks or logs.

namespace divezuz::filter_forms {
namespace {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

Rgba load(const float* p) {
    return {p[0], p[1], p[2], p[3]};
}
void store(const Rgba& c, float* out) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// prelude.glsl
Rgba unpremultiply(const Rgba& c) {
    return c.a > 0.00001f ? Rgba{c.r / c.a, c.g / c.a, c.b / c.a, c.a} : Rgba{};
}
Rgba premultiply(const Rgba& c) {
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}
float luma709(float r, float g, float b) {
    return r * 0.2126f + g * 0.7152f + b * 0.0722f;
}
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// chromaKey.glsl
// The four neighbours the key averages with the centre, as offsets from it.
constexpr float kKeyTapX[4] = {-1.0f, 1.0f, -0.5f, 0.5f}, kKeyTapY[4] = {-0.5f, 0.5f, 1.0f, -1.0f};
// Its divisions are multiplications by inverses worked out once a span: the same within a rounding, for
// a fraction of a division's cost on every pixel.
constexpr float kNinth = 1.0f / 9.0f;

// Four pixels at a time, a lane each; every lane computes exactly what the scalar maths would.
namespace lanes {
using image_detail::F4;
using image_detail::splat;

struct Rgba4 {
    F4 r, g, b, a;
};
Rgba4 unpremultiply(const Rgba4& c) {
    const auto keep = c.a > splat(0.00001f);
    // Dividing every lane, by one where the colour is dropped anyway.
    const F4 d = image_detail::choose(keep, c.a, splat(1.0f)), zero = splat(0.0f);
    return {image_detail::choose(keep, c.r / d, zero), image_detail::choose(keep, c.g / d, zero),
            image_detail::choose(keep, c.b / d, zero), image_detail::choose(keep, c.a, zero)};
}
F4 clamp01(F4 v) {
    return image_detail::clamped(v, splat(0.0f), splat(1.0f));
}
inline F4 keyDistance(const Rgba4& straight, F4 kx, F4 ky) {
    const Rgba4& c = straight;
    F4 cb = c.r * -0.100644f + c.g * -0.338572f + c.b * 0.439216f + 0.501961f;
    F4 cr = c.r * 0.439216f + c.g * -0.398942f + c.b * -0.040274f + 0.501961f;
    F4 dx = cb - kx, dy = cr - ky;
    return image_detail::squareRoot(dx * dx + dy * dy);
}
} // namespace lanes

/// The five taps of a pixel on a texel centre at least one texel inside the grid, as the bilinear reads
/// give them there: the centre is its texel, each neighbour the mean of the two texels it lies between
/// (the reads' other two weights are zero). Keyed at the source's own size, every pixel is such a one.
/// Whether (x, y) is such a pixel, and its texel. Always inlined: called from the eight-lane form, a
/// function of its own would run its scalar steps in the legacy encoding with the wide registers' upper
/// halves in use, which some processors make wait tens of cycles at each change between the two.
[[gnu::always_inline]] inline bool texelCentre(const KernelSampler::Grid& grid, float x, float y, int& ix, int& iy) {
    const float tx = float(x - grid.x0) - 0.5f, ty = float(y - grid.y0) - 0.5f;
    if (!(tx >= 1.0f && ty >= 1.0f && tx <= float(grid.width - 2) && ty <= float(grid.height - 2)))
        return false;
    ix = int(tx);
    iy = int(ty);
    return float(ix) == tx && float(iy) == ty;
}
bool onTexelCentre(const KernelSampler::Grid& grid, float x, float y, float (&tap)[5][4]) {
    int ix = 0, iy = 0;
    if (!texelCentre(grid, x, y, ix, iy)) return false;
    auto at = [&](int i, int k) {
        return grid.pixels + (std::size_t(k) * std::size_t(grid.width) + std::size_t(i)) * 4;
    };
    auto mean = [](const float* a, const float* b, float* out) {
        for (std::size_t c = 0; c < 4; ++c)
            out[c] = a[c] * 0.5f + b[c] * 0.5f;
    };
    std::copy(at(ix, iy), at(ix, iy) + 4, tap[0]);
    mean(at(ix - 1, iy - 1), at(ix - 1, iy), tap[1]); // (-1, -0.5)
    mean(at(ix + 1, iy), at(ix + 1, iy + 1), tap[2]); // (+1, +0.5)
    mean(at(ix - 1, iy + 1), at(ix, iy + 1), tap[3]); // (-0.5, +1)
    mean(at(ix, iy - 1), at(ix + 1, iy - 1), tap[4]); // (+0.5, -1)
    return true;
}

/// The centre's and its four neighbours' colours at (x, y), the centre first.
void keyTaps(const KernelSampler& source, float x, float y, float (&tap)[5][4]) {
    const KernelSampler::Grid* grid = source.grid(0);
    // Away from the edges of the drawn region every tap reads four texels unchecked.
    if (grid && onTexelCentre(*grid, x, y, tap)) return;
    if (grid && grid->coversInterior(x, y, 1.0f)) {
        grid->interior(x, y, tap[0]);
        for (std::size_t i = 0; i < 4; ++i)
            grid->interior(x + kKeyTapX[i], y + kKeyTapY[i], tap[i + 1]);
    } else {
        auto copy = [&](std::size_t i, float tx, float ty) {
            auto t = source(0, tx, ty);
            std::copy(t.begin(), t.end(), tap[i]);
        };
        copy(0, x, y);
        for (std::size_t i = 0; i < 4; ++i)
            copy(i + 1, x + kKeyTapX[i], y + kKeyTapY[i]);
    }
}

/// Taps for `lanes` pixels from `first` on, lane j's in tap[j]; lanes past the end stay transparent.
template <int Lanes>
void keyTapsOfLanes(const KernelSampler& source, const float* xs, const float* ys, int first, int n,
                    float (&tap)[Lanes][5][4]) {
    for (int j = 0; j < n; ++j)
        keyTaps(source, xs[first + j], ys[first + j], tap[j]);
    for (int j = n; j < Lanes; ++j)
        for (auto& t : tap[j])
            std::fill(t, t + 4, 0.0f);
}

#if defined(DIVEZUZ_WIDE_LANES)
// The chroma key eight lanes at a time: the four-lane form's steps, in its order, lane for lane.
namespace wide {
using image_detail::choose8;
using image_detail::clamped8;
using image_detail::splat8;
#define WIDE [[gnu::target("avx2"), gnu::always_inline]] inline

struct Rgba8 {
    __m256 r, g, b, a;
};
WIDE __m256 add(__m256 a, __m256 b) {
    return _mm256_add_ps(a, b);
}
WIDE __m256 sub(__m256 a, __m256 b) {
    return _mm256_sub_ps(a, b);
}
WIDE __m256 mul(__m256 a, __m256 b) {
    return _mm256_mul_ps(a, b);
}
WIDE __m256 div(__m256 a, __m256 b) {
    return _mm256_div_ps(a, b);
}
WIDE Rgba8 unpremultiply(const Rgba8& c) {
    const __m256 keep = _mm256_cmp_ps(c.a, splat8(0.00001f), _CMP_GT_OQ);
    const __m256 d = choose8(keep, c.a, splat8(1.0f)), zero = _mm256_setzero_ps();
    return {choose8(keep, div(c.r, d), zero), choose8(keep, div(c.g, d), zero),
            choose8(keep, div(c.b, d), zero), choose8(keep, c.a, zero)};
}
WIDE __m256 clamp01(__m256 v) {
    return clamped8(v, _mm256_setzero_ps(), splat8(1.0f));
}
WIDE __m256 keyDistance(const Rgba8& c, __m256 kx, __m256 ky) {
    const __m256 cb =
        add(add(add(mul(c.r, splat8(-0.100644f)), mul(c.g, splat8(-0.338572f))), mul(c.b, splat8(0.439216f))),
            splat8(0.501961f));
    const __m256 cr =
        add(add(add(mul(c.r, splat8(0.439216f)), mul(c.g, splat8(-0.398942f))), mul(c.b, splat8(-0.040274f))),
            splat8(0.501961f));
    const __m256 dx = sub(cb, kx), dy = sub(cr, ky);
    return _mm256_sqrt_ps(add(mul(dx, dx), mul(dy, dy)));
}
/// Eight pixels' colours given in pairs, [0|1] [2|3] [4|5] [6|7], one channel to a register. The
/// lanes come out in the order 0 2 4 6 1 3 5 7, which storePremultiplied puts back.
WIDE Rgba8 channels(__m256 m0, __m256 m1, __m256 m2, __m256 m3) {
    const __m256 t0 = _mm256_unpacklo_ps(m0, m1), t1 = _mm256_unpackhi_ps(m0, m1);
    const __m256 t2 = _mm256_unpacklo_ps(m2, m3), t3 = _mm256_unpackhi_ps(m2, m3);
    return {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
            _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
            _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
}
/// Tap i of eight lanes' pixels.
WIDE Rgba8 lanesOf(const float (&tap)[8][5][4], std::size_t i) {
    auto pair = [&](int j) __attribute__((target("avx2"))) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(tap[j][i])),
                                    _mm_loadu_ps(tap[j + 1][i]), 1);
    };
    return channels(pair(0), pair(2), pair(4), pair(6));
}
/// The five taps of eight pixels on the texel centres (ix … ix + 7, iy), which onTexelCentre admits:
/// its means, read two texels at a time straight from the rows.
WIDE void rowOfCentres(const KernelSampler::Grid& grid, int ix, int iy, Rgba8 (&c)[5]) {
    const std::size_t width = std::size_t(grid.width);
    const float* below = grid.pixels + (std::size_t(iy - 1) * width + std::size_t(ix)) * 4;
    const float* row = below + width * 4;
    const float* above = row + width * 4;
    const __m256 half = splat8(0.5f);
    // Two texels from `column` on, and a mean's steps as onTexelCentre takes them.
    auto two = [&](const float* p, int column) __attribute__((target("avx2"))) {
        return _mm256_loadu_ps(p + column * 4);
    };
    auto mean = [&](__m256 a, __m256 b) __attribute__((target("avx2"))) {
        return add(mul(a, half), mul(b, half));
    };
    __m256 m[5][4];
    for (int k = 0; k < 4; ++k) {
        const int at = 2 * k;
        m[0][k] = two(row, at);
        m[1][k] = mean(two(below, at - 1), two(row, at - 1)); // (-1, -0.5)
        m[2][k] = mean(two(row, at + 1), two(above, at + 1)); // (+1, +0.5)
        m[3][k] = mean(two(above, at - 1), two(above, at));   // (-0.5, +1)
        m[4][k] = mean(two(below, at), two(below, at + 1));   // (+0.5, -1)
    }
    for (std::size_t i = 0; i < 5; ++i)
        c[i] = channels(m[i][0], m[i][1], m[i][2], m[i][3]);
}
/// Eight pixels' channels, in the lane order `channels` gives, back into RGBA order, premultiplied.
WIDE void storePremultiplied(const Rgba8& u, float* out) {
    const __m256 r = mul(u.r, u.a), g = mul(u.g, u.a), b = mul(u.b, u.a);
    const __m256 t0 = _mm256_unpacklo_ps(r, g), t1 = _mm256_unpackhi_ps(r, g);
    const __m256 t2 = _mm256_unpacklo_ps(b, u.a), t3 = _mm256_unpackhi_ps(b, u.a);
    _mm256_storeu_ps(out, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out + 8, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm256_storeu_ps(out + 16, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out + 24, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
}
/// Whether the eight pixels from xs, ys lie on one row of texel centres that onTexelCentre admits, one
/// texel apart; the first one's texel. The others' texel positions are worked out in texelCentre's
/// steps, four lanes of doubles at a time.
[[gnu::target("avx2")]] inline bool onRowOfCentres(const KernelSampler::Grid& grid, const float* xs,
                                                   const float* ys, int& ix, int& iy) {
    if (!texelCentre(grid, xs[0], ys[0], ix, iy) || ix + 7 > grid.width - 2) return false;
    auto texels = [&](const float* v, double origin) __attribute__((target("avx2"))) {
        const __m256d o = _mm256_set1_pd(origin);
        const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(v)), o));
        const __m128 high = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + 4)), o));
        return sub(_mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1), splat8(0.5f));
    };
    const __m256 wanted = add(splat8(float(ix)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 alongX = _mm256_cmp_ps(texels(xs, grid.x0), wanted, _CMP_EQ_OQ);
    const __m256 alongY = _mm256_cmp_ps(texels(ys, grid.y0), splat8(float(iy)), _CMP_EQ_OQ);
    return _mm256_movemask_ps(_mm256_and_ps(alongX, alongY)) == 0xff;
}
#undef WIDE

[[gnu::target("avx2")]] void chromaKey(const KernelSampler& source, const std::array<float, 4>* values,
                                       const float* xs, const float* ys, int count, float* out) {
    const __m256 kx = splat8(values[0][0]), ky = splat8(values[0][1]);
    const __m256 p0 = splat8(values[1][0]), p3 = splat8(values[1][3]);
    const __m256 one = splat8(1.0f);
    const __m256 ninth = splat8(kNinth),
                 overSoft = splat8(1.0f / (values[1][0] + values[1][1] - values[1][0])),
                 overSpill = splat8(1.0f / values[1][2]);
    const KernelSampler::Grid* grid = source.grid(0);
    for (int first = 0; first < count; first += 8) {
        const int n = std::min(8, count - first);
        Rgba8 c[5];
        int ix = 0, iy = 0;
        if (n == 8 && grid && onRowOfCentres(*grid, xs + first, ys + first, ix, iy)) {
            rowOfCentres(*grid, ix, iy, c);
        } else {
            float tap[8][5][4];
            keyTapsOfLanes(source, xs, ys, first, n, tap);
            for (std::size_t i = 0; i < 5; ++i)
                c[i] = lanesOf(tap, i);
        }
        bool opaque = true;
        for (std::size_t i = 0; i < 5; ++i) {
            opaque = opaque && _mm256_movemask_ps(_mm256_cmp_ps(c[i].a, one, _CMP_EQ_OQ)) == 0xff;
        }
        // Dividing by an alpha of one changes nothing, so a four-lane half that skips it agrees.
        if (!opaque)
            for (auto& tapColor : c)
                tapColor = unpremultiply(tapColor);
        const __m256 around =
            add(add(add(keyDistance(c[1], kx, ky), keyDistance(c[2], kx, ky)), keyDistance(c[3], kx, ky)),
                keyDistance(c[4], kx, ky));
        const __m256 dist = mul(add(mul(splat8(2.0f), around), keyDistance(c[0], kx, ky)), ninth);
        const __m256 s = clamp01(mul(sub(dist, p0), overSoft));
        const __m256 alpha = mul(mul(s, s), sub(splat8(3.0f), mul(splat8(2.0f), s)));
        const __m256 t = clamp01(mul(sub(dist, p0), overSpill));
        const __m256 spill = mul(t, _mm256_sqrt_ps(t));
        Rgba8 u = c[0];
        const __m256 grey =
            add(add(mul(u.r, splat8(0.2126f)), mul(u.g, splat8(0.7152f))), mul(u.b, splat8(0.0722f)));
        u.r = add(grey, mul(sub(u.r, grey), spill));
        u.g = add(grey, mul(sub(u.g, grey), spill));
        u.b = add(grey, mul(sub(u.b, grey), spill));
        u.a = mul(mul(u.a, alpha), p3);
        float* o = out + std::size_t(first) * 4;
        if (n == 8) {
            storePremultiplied(u, o);
        } else {
            float rest[32];
            storePremultiplied(u, rest);
            std::copy(rest, rest + n * 4, o);
        }
    }
}
} // namespace wide
#endif

void chromaKeyGeneral(const KernelSampler& source, const std::array<float, 4>* values, const float* xs,
                      const float* ys, int count, float* out) {
#if defined(DIVEZUZ_WIDE_LANES)
    if (image_detail::wideOutput()) return wide::chromaKey(source, values, xs, ys, count, out);
#endif
    using lanes::F4;
    using lanes::splat;
    const F4 kx = splat(values[0][0]), ky = splat(values[0][1]);
    const F4 p0 = splat(values[1][0]), p3 = splat(values[1][3]);
    const float overSoft = 1.0f / (values[1][0] + values[1][1] - values[1][0]),
                overSpill = 1.0f / values[1][2];
    for (int first = 0; first < count; first += 4) {
        const int n = std::min(4, count - first);
        float tap[4][5][4];
        keyTapsOfLanes(source, xs, ys, first, n, tap);
        lanes::Rgba4 c[5];
        bool opaque = true;
        for (std::size_t i = 0; i < 5; ++i) {
            c[i] = {F4{tap[0][i][0], tap[1][i][0], tap[2][i][0], tap[3][i][0]},
                    F4{tap[0][i][1], tap[1][i][1], tap[2][i][1], tap[3][i][1]},
                    F4{tap[0][i][2], tap[1][i][2], tap[2][i][2], tap[3][i][2]},
                    F4{tap[0][i][3], tap[1][i][3], tap[2][i][3], tap[3][i][3]}};
            opaque = opaque && image_detail::allSet(c[i].a == splat(1.0f));
        }
        // A video frame is opaque: dividing by an alpha of one changes nothing, and costs the most here.
        if (!opaque)
            for (auto& tapColor : c)
                tapColor = lanes::unpremultiply(tapColor);
        F4 around = lanes::keyDistance(c[1], kx, ky) + lanes::keyDistance(c[2], kx, ky) +
                    lanes::keyDistance(c[3], kx, ky) + lanes::keyDistance(c[4], kx, ky);
        F4 dist = (2.0f * around + lanes::keyDistance(c[0], kx, ky)) * kNinth;
        // smoothstep(p0, p0 + p1, dist)
        F4 s = lanes::clamp01((dist - p0) * overSoft);
        F4 alpha = s * s * (3.0f - 2.0f * s);
        // pow(t, 1.5) without pow.
        F4 t = lanes::clamp01((dist - p0) * overSpill);
        F4 spill = t * image_detail::squareRoot(t);
        lanes::Rgba4 u = c[0];
        F4 grey = u.r * 0.2126f + u.g * 0.7152f + u.b * 0.0722f;
        u.r = grey + (u.r - grey) * spill;
        u.g = grey + (u.g - grey) * spill;
        u.b = grey + (u.b - grey) * spill;
        u.a = u.a * alpha * p3;
        for (int j = 0; j < n; ++j)
            store(premultiply({u.r[j], u.g[j], u.b[j], u.a[j]}), out + std::size_t(first + j) * 4);
    }
}

// colorKey.glsl
void colorKeyColor(const float* const* images, const std::array<float, 4>* values, int count, float* out) {
    const std::array<float, 4>& key = values[0];
    const std::array<float, 4>& p = values[1];
    for (int k = 0; k < count; ++k) {
        Rgba u = unpremultiply(load(images[0] + std::size_t(k) * 4));
        float dr = u.r - key[0], dg = u.g - key[1], db = u.b - key[2];
        float dist = std::sqrt(dr * dr + dg * dg + db * db);
        u.a = u.a * clamp01((dist - p[0]) / p[1]) * p[2];
        store(premultiply(u), out + std::size_t(k) * 4);
    }
}

// colorCorrection.glsl
void colorCorrectionColor(const float* const* images, const std::array<float, 4>* values, int count,
                          float* out) {
    const float gammaExp = values[0][0];
    const std::array<float, 4>&r0 = values[1], &r1 = values[2], &r2 = values[3];
    const float opacity = values[4][0];
    const bool identity = gammaExp == 1.0f;
    for (int k = 0; k < count; ++k) {
        Rgba u = unpremultiply(load(images[0] + std::size_t(k) * 4));
        float v0 = std::max(u.r, 0.0f), v1 = std::max(u.g, 0.0f), v2 = std::max(u.b, 0.0f);
        if (!identity) {
            v0 = fastPow(v0, gammaExp);
            v1 = fastPow(v1, gammaExp);
            v2 = fastPow(v2, gammaExp);
        }
        u.r = clamp01(r0[0] * v0 + r0[1] * v1 + r0[2] * v2 + r0[3]);
        u.g = clamp01(r1[0] * v0 + r1[1] * v1 + r1[2] * v2 + r1[3]);
        u.b = clamp01(r2[0] * v0 + r2[1] * v1 + r2[2] * v2 + r2[3]);
        u.a = clamp01(u.a * opacity);
        store(premultiply(u), out + std::size_t(k) * 4);
    }
}

// sharpen.glsl
void sharpenGeneral(const KernelSampler& source, const std::array<float, 4>* values, const float* xs,
                    const float* ys, int count, float* out) {
    const float amount = values[0][0];
    const KernelSampler::Grid* grid = source.grid(0);
    for (int k = 0; k < count; ++k) {
        float x = xs[k], y = ys[k];
        // The centre, up, down, right and left.
        const float dx[5] = {0, 0, 0, 1.0f, -1.0f}, dy[5] = {0, 1.0f, -1.0f, 0, 0};
        float taps[5][4];
        int ix = 0, iy = 0;
        if (grid && texelCentre(*grid, x, y, ix, iy)) {
            // On a texel centre each tap is one texel, as the bilinear read gives it, read straight.
            const std::size_t width = std::size_t(grid->width);
            const float* at = grid->pixels + (std::size_t(iy) * width + std::size_t(ix)) * 4;
            const float* from[5] = {at, at + width * 4, at - width * 4, at + 4, at - 4};
            for (std::size_t i = 0; i < 5; ++i)
                std::copy(from[i], from[i] + 4, taps[i]);
        } else if (grid && grid->coversInterior(x, y, 1.0f)) {
            for (std::size_t i = 0; i < 5; ++i)
                grid->interior(x + dx[i], y + dy[i], taps[i]);
        } else {
            for (std::size_t i = 0; i < 5; ++i) {
                auto t = source(0, x + dx[i], y + dy[i]);
                std::copy(t.begin(), t.end(), taps[i]);
            }
        }
        const float* c = taps[0];
        float* o = out + std::size_t(k) * 4;
        for (std::size_t i = 0; i < 3; ++i) {
            float n = taps[1][i] + taps[2][i] + taps[3][i] + taps[4][i];
            // GLSL's clamp is min(max(x, lo), hi), which stays defined for an upper bound below zero.
            o[i] = std::min(std::max(c[i] * (1.0f + 4.0f * amount) - n * amount, 0.0f), c[3]);
        }
        o[3] = c[3];
    }
}

// imageMask.glsl
void imageMaskColor(const float* const* images, const std::array<float, 4>* values, int count, float* out) {
    const float mode = values[0][0];
    const std::array<float, 4>& tint = values[1];
    const float opacity = values[2][0];
    for (int k = 0; k < count; ++k) {
        Rgba u = unpremultiply(load(images[0] + std::size_t(k) * 4));
        Rgba m = load(images[1] + std::size_t(k) * 4);
        if (mode < 0.5f) {
            u.a = u.a * m.a;
        } else if (mode < 1.5f) {
            u.a = u.a * clamp01(luma709(m.r, m.g, m.b));
        } else {
            Rgba um = unpremultiply(m);
            float k0 = um.r * tint[0], k1 = um.g * tint[1], k2 = um.b * tint[2];
            float b0, b1, b2;
            if (mode < 2.5f) {
                b0 = u.r * k0;
                b1 = u.g * k1;
                b2 = u.b * k2;
            } else if (mode < 3.5f) {
                b0 = clamp01(u.r + k0);
                b1 = clamp01(u.g + k1);
                b2 = clamp01(u.b + k2);
            } else {
                b0 = clamp01(u.r - k0);
                b1 = clamp01(u.g - k1);
                b2 = clamp01(u.b - k2);
            }
            u.r = u.r + (b0 - u.r) * m.a;
            u.g = u.g + (b1 - u.g) * m.a;
            u.b = u.b + (b2 - u.b) * m.a;
        }
        u.a = u.a * opacity;
        store(premultiply(u), out + std::size_t(k) * 4);
    }
}

} // namespace

float fastPow(float x, float y) {
    if (!(x > 0.0f)) return 0.0f;
    if (!std::isfinite(x)) return x;
    // log2(x) = e + log2(m), m in [1, 2), through the series of atanh: 2/ln2 · (t + t³/3 + t⁵/5 + …)
    // with t = (m - 1) / (m + 1) ≤ 1/3.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    int e = int((bits >> 23) & 0xff) - 127;
    if (e == -127) { // subnormal: scale into the normal range first
        bits = std::bit_cast<std::uint32_t>(x * 8388608.0f);
        e = int((bits >> 23) & 0xff) - 127 - 23;
    }
    float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
    float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    float series = t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
    float l = float(e) + 2.8853900817779268f * series;
    // 2^(y·l) = 2^i · 2^f, f in [0, 1): the Taylor series of e^(f·ln2) to the seventh power.
    float z = y * l;
    if (z > 127.0f) return INFINITY;
    if (z < -126.0f) return 0.0f;
    float i = std::floor(z), f = (z - i) * 0.6931471805599453f;
    float p =
        1.0f +
        f * (1.0f +
             f * (0.5f + f * (1.0f / 6 + f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720 + f / 5040))))));
    return p * std::bit_cast<float>(std::uint32_t(int(i) + 127) << 23);
}

CpuKernelForm chromaKey() {
    return {nullptr, chromaKeyGeneral};
}
CpuKernelForm colorKey() {
    return {colorKeyColor, nullptr};
}
CpuKernelForm colorCorrection() {
    return {colorCorrectionColor, nullptr};
}
CpuKernelForm sharpen() {
    return {nullptr, sharpenGeneral};
}
CpuKernelForm imageMask() {
    return {imageMaskColor, nullptr};
}

} // namespace divezuz::filter_forms
