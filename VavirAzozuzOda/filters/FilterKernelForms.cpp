#include "VavirAzozuzOda/filters/FilterKernelForms.h"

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
struct Chroma {
    float cb, cr;
};
Chroma chromaOfStraight(const Rgba& c) {
    return {c.r * -0.100644f + c.g * -0.338572f + c.b * 0.439216f + 0.501961f,
            c.r * 0.439216f + c.g * -0.398942f + c.b * -0.040274f + 0.501961f};
}
Chroma chroma(const Rgba& p) {
    return chromaOfStraight(unpremultiply(p));
}
float distance(const Chroma& c, float kx, float ky) {
    float dx = c.cb - kx, dy = c.cr - ky;
    return std::sqrt(dx * dx + dy * dy);
}
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// chromaKey.glsl
// The four neighbours the key averages with the centre, as offsets from it.
constexpr float kKeyTapX[4] = {-1.0f, 1.0f, -0.5f, 0.5f}, kKeyTapY[4] = {-0.5f, 0.5f, 1.0f, -1.0f};

void chromaKeyGeneral(const KernelSampler& source, const std::array<float, 4>* values, const float* xs,
                      const float* ys, int count, float* out) {
    const float kx = values[0][0], ky = values[0][1];
    const std::array<float, 4>& p = values[1];
    const KernelSampler::Grid* grid = source.grid(0);
    for (int k = 0; k < count; ++k) {
        float x = xs[k], y = ys[k];
        float taps[5][4];
        // Away from the edges of the drawn region every tap reads four texels unchecked.
        if (grid && grid->coversInterior(x, y, 1.0f)) {
            grid->interior(x, y, taps[0]);
            for (std::size_t i = 0; i < 4; ++i)
                grid->interior(x + kKeyTapX[i], y + kKeyTapY[i], taps[i + 1]);
        } else {
            auto copy = [&](std::size_t i, float tx, float ty) {
                auto t = source(0, tx, ty);
                std::copy(t.begin(), t.end(), taps[i]);
            };
            copy(0, x, y);
            for (std::size_t i = 0; i < 4; ++i)
                copy(i + 1, x + kKeyTapX[i], y + kKeyTapY[i]);
        }
        float around = distance(chroma(load(taps[1])), kx, ky) + distance(chroma(load(taps[2])), kx, ky) +
                       distance(chroma(load(taps[3])), kx, ky) + distance(chroma(load(taps[4])), kx, ky);
        Rgba u = unpremultiply(load(taps[0]));
        float dist = (2.0f * around + distance(chromaOfStraight(u), kx, ky)) / 9.0f;
        float alpha = smoothstep(p[0], p[0] + p[1], dist);
        // pow(t, 1.5) without pow.
        float t = clamp01((dist - p[0]) / p[2]);
        float spill = t * std::sqrt(t);
        float grey = luma709(u.r, u.g, u.b);
        u.r = grey + (u.r - grey) * spill;
        u.g = grey + (u.g - grey) * spill;
        u.b = grey + (u.b - grey) * spill;
        u.a = u.a * alpha * p[3];
        store(premultiply(u), out + std::size_t(k) * 4);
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
        if (grid && grid->coversInterior(x, y, 1.0f)) {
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
