#include "platform/image/RasterVideoRuns.h"

#include "platform/image/RasterOutput.h"
#include "platform/image/RasterWide.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace divezuz::image_detail {

namespace {

#if defined(DIVEZUZ_WIDE_LANES)
/// toLinear's entries each beside the next, so that one read fetches both ends of a step.
const float* linearSteps() {
    static const auto steps = [] {
        const auto& table = TransferTables::get().toLinear;
        std::array<float, 2 * (TransferTables::kSteps + 1)> pairs;
        for (std::size_t k = 0; k <= TransferTables::kSteps; ++k) {
            pairs[2 * k] = table[k];
            pairs[2 * k + 1] = table[k + 1];
        }
        return pairs;
    }();
    return steps.data();
}
// Built at start-up, so that no band ever takes the guard of a static.
const float* const linearStepsAtStart = linearSteps();

/// Red decoded to linear for each luma and Cr (index luma × 256 + Cr), blue for each luma and Cb: each
/// depends on two bytes only, so one read replaces the curve's two and the steps between.
struct TwoByteCurves {
    std::array<float, 65536> red, blue;
};
// Never destroyed: a band still drawing while the program exits reads it.
TwoByteCurves builtCurves;
const TwoByteCurves& twoByteCurves() {
    static const bool built = [] {
        const TransferTables& tables = TransferTables::get();
        for (int y = 0; y < 256; ++y)
            for (int c = 0; c < 256; ++c) {
                const float l = (float(y) - 16.0f) * (1.0f / 219.0f);
                const float v = (float(c) - 128.0f) * (1.0f / 224.0f);
                builtCurves.red[std::size_t(y * 256 + c)] = lookUp(tables.toLinear, l + 1.5748f * v);
                builtCurves.blue[std::size_t(y * 256 + c)] = lookUp(tables.toLinear, l + 1.8556f * v);
            }
        return true;
    }();
    (void)built;
    return builtCurves;
}
const TwoByteCurves& twoByteCurvesAtStart = twoByteCurves();

#define VIDEO_WIDE [[gnu::target("avx2"), gnu::always_inline]] inline

/// Eight texels' encoded values, a channel a vector.
struct Encoded8 {
    __m256 r, g, b;
};

/// Eight texels' encoded values from their luma, Cb and Cr bytes, a lane each.
VIDEO_WIDE Encoded8 encodedOf(__m256i luma, __m256i cb, __m256i cr) {
    const __m256 l =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(luma), splat8(16.0f)), splat8(1.0f / 219.0f));
    const __m256 u =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(cb), splat8(128.0f)), splat8(1.0f / 224.0f));
    const __m256 v =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(cr), splat8(128.0f)), splat8(1.0f / 224.0f));
    return {_mm256_add_ps(l, _mm256_mul_ps(splat8(1.5748f), v)),
            _mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(splat8(0.187324f), u)),
                          _mm256_mul_ps(splat8(0.468124f), v)),
            _mm256_add_ps(l, _mm256_mul_ps(splat8(1.8556f), u))};
}

/// The luma, Cb and Cr bytes of the eight columns from `x` on, each clamped to 0…last, a lane each.
VIDEO_WIDE void bytesEight(const VideoRange::Line& line, int x, int last, __m256i& luma, __m256i& cb, __m256i& cr) {
    if (x >= 0 && (x & ~1) + 16 <= last + 1) {
        // Inside the row, with the sixteen chroma bytes from the first texel's pair on: lane j reads
        // pair (j + x % 2) / 2, its Cb shuffled into the low eight bytes and its Cr into the high.
        luma = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line.luma + x)));
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.chroma + (x & ~1)));
        const __m128i order = x & 1 ? _mm_setr_epi8(0, 2, 2, 4, 4, 6, 6, 8, 1, 3, 3, 5, 5, 7, 7, 9)
                                    : _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 1, 1, 3, 3, 5, 5, 7, 7);
        const __m128i split = _mm_shuffle_epi8(pairs, order);
        cb = _mm256_cvtepu8_epi32(split);
        cr = _mm256_cvtepu8_epi32(_mm_srli_si128(split, 8));
    } else {
        alignas(32) std::int32_t y[8], b[8], r[8];
        for (int j = 0; j < 8; ++j) {
            const int at = std::clamp(x + j, 0, last);
            const std::uint8_t* c = line.chroma + std::size_t(at / 2) * 2;
            y[j] = line.luma[at];
            b[j] = c[0];
            r[j] = c[1];
        }
        luma = _mm256_load_si256(reinterpret_cast<const __m256i*>(y));
        cb = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
        cr = _mm256_load_si256(reinterpret_cast<const __m256i*>(r));
    }
}

/// encodedAt at the eight columns from `x` on, each clamped to 0…last.
VIDEO_WIDE Encoded8 encodedEight(const VideoRange::Line& line, int x, int last) {
    __m256i luma, cb, cr;
    bytesEight(line, x, last, luma, cb, cr);
    return encodedOf(luma, cb, cr);
}

/// lookUp4 on eight lanes: each lane's two neighbouring entries read at once from `steps`.
VIDEO_WIDE __m256 lookUpEight(const float* steps, __m256 v) {
    const __m256 zero = _mm256_setzero_ps(), count = splat8(float(TransferTables::kSteps));
    const __m256 t =
        choose8(_mm256_cmp_ps(v, zero, _CMP_LE_OQ), zero,
                choose8(_mm256_cmp_ps(v, splat8(1), _CMP_GE_OQ), count, _mm256_mul_ps(v, count)));
    const __m256i i = _mm256_cvttps_epi32(t);
    const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
    // Lanes 0, 1, 4, 5 gathered into one vector and 2, 3, 6, 7 into the other, so that taking the
    // pairs apart within each half puts the lanes back in order.
    const __m256i order = _mm256_permutevar8x32_epi32(i, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const auto* pairs = reinterpret_cast<const long long*>(steps);
    const __m256 a = _mm256_castsi256_ps(_mm256_i32gather_epi64(pairs, _mm256_castsi256_si128(order), 8));
    const __m256 b =
        _mm256_castsi256_ps(_mm256_i32gather_epi64(pairs, _mm256_extracti128_si256(order, 1), 8));
    const __m256 low = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 high = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(low, _mm256_mul_ps(_mm256_sub_ps(high, low), f));
}

/// Eight texels decoded to linear from their bytes, as lookUpEight decodes their encoded values: red and
/// blue read from the two-byte curves, green through the curve's steps.
VIDEO_WIDE void linearEight(const float* steps, const TwoByteCurves& curves, __m256i luma, __m256i cb, __m256i cr,
                            float* out) {
    const __m256i row = _mm256_slli_epi32(luma, 8);
    const __m256 r = _mm256_i32gather_ps(curves.red.data(), _mm256_or_si256(row, cr), 4);
    const __m256 b = _mm256_i32gather_ps(curves.blue.data(), _mm256_or_si256(row, cb), 4);
    const __m256 g = lookUpEight(steps, encodedOf(luma, cb, cr).g);
    storeTexels8(r, g, b, splat8(1), out);
}

[[gnu::target("avx2")]] int texelRunWide(const float* steps, const VideoRange::Line& line, int first, int n,
                                         int last, F4* out) {
    const TwoByteCurves& curves = twoByteCurvesAtStart;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i luma, cb, cr;
        bytesEight(line, first + i, last, luma, cb, cr);
        linearEight(steps, curves, luma, cb, cr, reinterpret_cast<float*>(out + i));
    }
    return i;
}

[[gnu::target("avx2")]] int texelGatherWide(const float* steps, const VideoRange& range, const std::int32_t* ys,
                                            const std::int32_t* xs, const int* which, int n, F4* out) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        alignas(32) std::int32_t y[8], b[8], r[8];
        for (int j = 0; j < 8; ++j) {
            const int k = which[i + j];
            const VideoRange::Line line = range.row(ys[k]);
            const std::uint8_t* c = line.chroma + std::size_t(xs[k] / 2) * 2;
            y[j] = line.luma[xs[k]];
            b[j] = c[0];
            r[j] = c[1];
        }
        linearEight(steps, twoByteCurvesAtStart, _mm256_load_si256(reinterpret_cast<const __m256i*>(y)),
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(b)),
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(r)), reinterpret_cast<float*>(out + i));
    }
    return i;
}

[[gnu::target("avx2")]] int encodedRunWide(const VideoRange::Line& line, int first, int n, int last,
                                           Pix out) {
    const __m256 zero = _mm256_setzero_ps(), one = splat8(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const Encoded8 e = encodedEight(line, first + i, last);
        _mm256_storeu_ps(out.r + i, clamped8(e.r, zero, one));
        _mm256_storeu_ps(out.g + i, clamped8(e.g, zero, one));
        _mm256_storeu_ps(out.b + i, clamped8(e.b, zero, one));
        _mm256_storeu_ps(out.a + i, one);
    }
    return i;
}
#undef VIDEO_WIDE
#endif

} // namespace

void videoTexelRun(const VideoRange& range, const VideoRange::Line& line, int first, int n, int last,
                   F4* out) {
    int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
    if (wideOutput()) i = texelRunWide(linearSteps(), line, first, n, last, out);
#endif
    const VideoTexels texels{range};
    for (; i < n; ++i)
        out[i] = texels.at(line, std::clamp(first + i, 0, last));
}

void videoTexelGather(const VideoRange& range, const std::int32_t* ys, const std::int32_t* xs, const int* which,
                      int n, F4* out) {
    int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
    if (wideOutput()) i = texelGatherWide(linearSteps(), range, ys, xs, which, n, out);
#endif
    const VideoTexels texels{range};
    for (; i < n; ++i)
        out[i] = texels.at(range.row(ys[which[i]]), xs[which[i]]);
}

void videoEncodedRun(const VideoRange& range, const VideoRange::Line& line, int first, int n, int last,
                     Pix out) {
    int i = 0;
#if defined(DIVEZUZ_WIDE_LANES)
    if (wideOutput()) i = encodedRunWide(line, first, n, last, out);
#endif
    for (; i < n; ++i) {
        const Texel t = range.encodedAt(line, std::clamp(first + i, 0, last));
        out.r[i] = std::clamp(t.r, 0.0f, 1.0f);
        out.g[i] = std::clamp(t.g, 0.0f, 1.0f);
        out.b[i] = std::clamp(t.b, 0.0f, 1.0f);
        out.a[i] = 1;
    }
}

} // namespace divezuz::image_detail
