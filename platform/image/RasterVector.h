#pragma once
/// Four floats or ints in one register, with the compiler's vector extensions (SSE2 on x86-64, NEON on
/// ARM): the CPU renderer's hot loops, written so that each lane computes what its scalar form would.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace divezuz::image_detail {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) {
    return F4{v, v, v, v};
}
inline I4 splatInt(std::int32_t v) {
    return I4{v, v, v, v};
}
inline F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline I4 load4(const std::int32_t* p) {
    I4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, F4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline void store4(std::int32_t* p, I4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline F4 bitsToFloats(I4 v) {
    F4 f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}
inline I4 floatsToBits(F4 v) {
    I4 i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}
/// a where `mask` is set, b elsewhere.
inline F4 choose(I4 mask, F4 a, F4 b) {
    return bitsToFloats((floatsToBits(a) & mask) | (floatsToBits(b) & ~mask));
}
inline I4 chooseInt(I4 mask, I4 a, I4 b) {
    return (a & mask) | (b & ~mask);
}
inline F4 absolute(F4 v) {
    return bitsToFloats(floatsToBits(v) & splatInt(0x7fffffff));
}
inline F4 squareRoot(F4 v) {
#if defined(__SSE__)
    return F4(_mm_sqrt_ps(__m128(v)));
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}
// std::max, std::min and std::clamp, lane by lane, with their exact choices.
inline F4 larger(F4 a, F4 b) {
    return choose(a < b, b, a);
}
inline F4 smaller(F4 a, F4 b) {
    return choose(b < a, b, a);
}
inline F4 clamped(F4 v, F4 lo, F4 hi) {
    return choose(v < lo, lo, choose(hi < v, hi, v));
}
/// v clamped to lo…hi like `clamped`, except that a value that is not a number comes out as lo (and
/// a zero as lo's zero): what the output takes, in two instructions where SSE has them.
inline F4 clampedOrLow(F4 v, F4 lo, F4 hi) {
#if defined(__SSE__)
    return F4(_mm_min_ps(_mm_max_ps(__m128(v), __m128(lo)), __m128(hi)));
#else
    const F4 high = choose(v > lo, v, lo);
    return choose(high < hi, high, hi);
#endif
}
inline I4 clampedInt(I4 v, I4 lo, I4 hi) {
    return chooseInt(v < lo, lo, chooseInt(hi < v, hi, v));
}
/// Whether every lane of a comparison's result is set.
inline bool allSet(I4 mask) {
#if defined(__SSE__)
    return _mm_movemask_ps(__m128(bitsToFloats(mask))) == 15;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

} // namespace divezuz::image_detail
