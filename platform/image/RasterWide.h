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

#undef DIVEZUZ_WIDE

} // namespace divezuz::image_detail
#endif
