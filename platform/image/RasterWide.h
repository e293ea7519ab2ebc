#pragma once
/// Eight floats in one register where the CPU has AVX2: the eight-lane forms of the CPU renderer's
/// hot loops. Each helper takes the same steps as its four-lane form in RasterVector.h, lane for lane
/// (no fused multiply-adds), so that either form draws the same bytes. Call them only from functions
/// built for AVX2, and only where wideOutput() says the CPU has it.

#if defined(__x86_64__) && defined(__GNUC__)
#define DIVEZUZ_WIDE_LANES 1
#include <immintrin.h>

namespace divezuz::image_detail {

#define DIVEZUZ_WIDE [[gnu::target("avx2"), gnu::always_inline]] inline

DIVEZUZ_WIDE __m256 splat8(float v) {
    return _mm256_set1_ps(v);
}
/// a where `mask` is set, b elsewhere.
DIVEZUZ_WIDE __m256 choose8(__m256 mask, __m256 a, __m256 b) {
    return _mm256_blendv_ps(b, a, mask);
}
/// `clamped`: std::clamp lane by lane.
DIVEZUZ_WIDE __m256 clamped8(__m256 v, __m256 lo, __m256 hi) {
    return choose8(_mm256_cmp_ps(v, lo, _CMP_LT_OQ), lo, choose8(_mm256_cmp_ps(hi, v, _CMP_LT_OQ), hi, v));
}
/// `clampedOrLow`.
DIVEZUZ_WIDE __m256 clampedOrLow8(__m256 v, __m256 lo, __m256 hi) {
    return _mm256_min_ps(_mm256_max_ps(v, lo), hi);
}

/// Eight pixels given a channel a register, stored as eight RGBA texels from `out` on.
DIVEZUZ_WIDE void storeTexels8(__m256 r, __m256 g, __m256 b, __m256 a, float* out) {
    // Pairs within each half, then the halves' texels put in order.
    const __m256 rgLow = _mm256_unpacklo_ps(r, g), rgHigh = _mm256_unpackhi_ps(r, g);
    const __m256 baLow = _mm256_unpacklo_ps(b, a), baHigh = _mm256_unpackhi_ps(b, a);
    const __m256 t04 = _mm256_shuffle_ps(rgLow, baLow, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 t15 = _mm256_shuffle_ps(rgLow, baLow, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 t26 = _mm256_shuffle_ps(rgHigh, baHigh, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 t37 = _mm256_shuffle_ps(rgHigh, baHigh, _MM_SHUFFLE(3, 2, 3, 2));
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(t04, t15, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(t26, t37, 0x20));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(t04, t15, 0x31));
    _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(t26, t37, 0x31));
}

/// storeTexels8 the other way: eight RGBA texels from `in` on, a channel a register.
DIVEZUZ_WIDE void loadTexels8(const float* in, __m256& r, __m256& g, __m256& b, __m256& a) {
    const __m256 m01 = _mm256_loadu_ps(in), m23 = _mm256_loadu_ps(in + 8);
    const __m256 m45 = _mm256_loadu_ps(in + 16), m67 = _mm256_loadu_ps(in + 24);
    // Texels k and k + 4 side by side in the halves, then each half's four texels turned into channels.
    const __m256 t04 = _mm256_permute2f128_ps(m01, m45, 0x20), t15 = _mm256_permute2f128_ps(m01, m45, 0x31);
    const __m256 t26 = _mm256_permute2f128_ps(m23, m67, 0x20), t37 = _mm256_permute2f128_ps(m23, m67, 0x31);
    const __m256 rg01 = _mm256_unpacklo_ps(t04, t15), ba01 = _mm256_unpackhi_ps(t04, t15);
    const __m256 rg23 = _mm256_unpacklo_ps(t26, t37), ba23 = _mm256_unpackhi_ps(t26, t37);
    r = _mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(1, 0, 1, 0));
    g = _mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 2, 3, 2));
    b = _mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(1, 0, 1, 0));
    a = _mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 2, 3, 2));
}

#undef DIVEZUZ_WIDE

} // namespace divezuz::image_detail
#endif
