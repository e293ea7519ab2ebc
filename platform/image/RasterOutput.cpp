#include "platform/image/RasterOutput.h"

#include "platform/image/RasterVector.h"
#include "platform/image/RasterWide.h"
#include "platform/image/TransferTables.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(DIVEZUZ_WIDE_LANES)
#define DIVEZUZ_WIDE_OUTPUT 1

#include <atomic>
#include <cstdlib>
#endif

// Each lane computes what the scalar form below it does, in the same order, so a span's last few
// pixels (done one by one) match the rest (a value that is not a number aside, which the lanes take
// as zero).

namespace divezuz::image_detail {

namespace {

constexpr float kRed = 0.2126f, kGreen = 0.7152f, kBlue = 0.0722f;

void encodePixel(const TransferTables& t, Pix p, int i, bool linear) {
    float a = p.a[i];
    float inv = a > 0 ? 1.0f / a : 0.0f;
    float ca = std::clamp(a, 0.0f, 1.0f);
    float r = std::clamp(p.r[i] * inv, 0.0f, 1.0f), g = std::clamp(p.g[i] * inv, 0.0f, 1.0f),
          b = std::clamp(p.b[i] * inv, 0.0f, 1.0f);
    if (!linear) {
        r = encodeUnit(t, r);
        g = encodeUnit(t, g);
        b = encodeUnit(t, b);
    }
    p.r[i] = r * ca;
    p.g[i] = g * ca;
    p.b[i] = b * ca;
    p.a[i] = ca;
}

/// The table's entries for four floats' top bits (their bits shifted by kBitsShift, from kBitsFirst
/// on): the lanes handed over through memory, which takes fewer steps than taking each out of the
/// register.
[[gnu::always_inline]] inline F4 fromTable(const TransferTables& t, I4 shifted) {
    std::uint32_t at[4];
    std::memcpy(at, &shifted, sizeof at);
    const float* table = t.encodedByBits.data();
    constexpr std::size_t first = TransferTables::kBitsFirst;
    return F4{table[std::size_t(at[0]) - first], table[std::size_t(at[1]) - first],
              table[std::size_t(at[2]) - first], table[std::size_t(at[3]) - first]};
}

/// encodeUnit for four values already clamped to 0…1.
[[gnu::always_inline]] inline F4 encodeFour(const TransferTables& t, F4 v) {
    // One reads the table's last entry, which is one.
    const I4 tabled = v > splat(0.00006103515625f);
    const I4 shifted = floatsToBits(v) >> int(TransferTables::kBitsShift);
    // Mostly every lane reads the table.
    if (allSet(tabled)) return fromTable(t, shifted);
    const F4 line = choose(v > splat(0), v * splat(12.92f), splat(0));
    return choose(tabled, fromTable(t, chooseInt(tabled, shifted, splatInt(int(TransferTables::kBitsFirst)))),
                  line);
}

std::uint8_t outputByte(float v) {
    return std::uint8_t(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
}

I4 outputBytes(F4 v) {
    return __builtin_convertvector(clampedOrLow(v, splat(0), splat(1)) * splat(255.0f) + splat(0.5f), I4);
}

std::uint8_t lumaByte(float r, float g, float b) {
    return std::uint8_t(
        int(std::clamp(16.0f + 219.0f * (kRed * r + kGreen * g + kBlue * b), 0.0f, 255.0f) + 0.5f));
}

void chromaBytes(float r, float g, float b, std::uint8_t* out) {
    const float y = kRed * r + kGreen * g + kBlue * b;
    out[0] = std::uint8_t(int(std::clamp(128.0f + 224.0f * (b - y) / 1.8556f, 0.0f, 255.0f) + 0.5f));
    out[1] = std::uint8_t(int(std::clamp(128.0f + 224.0f * (r - y) / 1.5748f, 0.0f, 255.0f) + 0.5f));
}

I4 videoBytes(F4 v) {
    return __builtin_convertvector(clampedOrLow(v, splat(0), splat(255.0f)) + splat(0.5f), I4);
}

/// Sixteen values of 0…255, four to a vector, stored as bytes in order.
void storeBytes(std::uint8_t* out, I4 a, I4 b, I4 c, I4 d) {
#if defined(__SSE2__)
    const __m128i ab = _mm_packs_epi32(__m128i(a), __m128i(b)), cd = _mm_packs_epi32(__m128i(c), __m128i(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(ab, cd));
#else
    const I4 all[4] = {a, b, c, d};
    for (int k = 0; k < 16; ++k)
        out[k] = std::uint8_t(all[k / 4][k % 4]);
#endif
}

[[gnu::always_inline]] inline I4 lumaBytes(const PixBuf& p, int i) {
    return videoBytes(splat(16.0f) +
                      splat(219.0f) * (splat(kRed) * load4(p.r + i) + splat(kGreen) * load4(p.g + i) +
                                       splat(kBlue) * load4(p.b + i)));
}

/// Eight pixels' 2 × 2 block sums over two rows, one block a lane, as a sum of four in the scalar order.
F4 blockSums8(const float* top, const float* bottom) {
    const F4 t0 = load4(top), t1 = load4(top + 4), b0 = load4(bottom), b1 = load4(bottom + 4);
    const F4 topEven = __builtin_shufflevector(t0, t1, 0, 2, 4, 6);
    const F4 topOdd = __builtin_shufflevector(t0, t1, 1, 3, 5, 7);
    const F4 bottomEven = __builtin_shufflevector(b0, b1, 0, 2, 4, 6);
    const F4 bottomOdd = __builtin_shufflevector(b0, b1, 1, 3, 5, 7);
    return (topEven + topOdd + bottomEven + bottomOdd) * splat(0.25f);
}

/// Cb and Cr of the four blocks of eight pixels, interleaved: Cb Cr of the first two, then of the last two.
void chromaOfEight(const PixBuf& top, const PixBuf& bottom, int i, I4& first, I4& second) {
    const F4 r = blockSums8(top.r + i, bottom.r + i);
    const F4 g = blockSums8(top.g + i, bottom.g + i);
    const F4 b = blockSums8(top.b + i, bottom.b + i);
    const F4 y = splat(kRed) * r + splat(kGreen) * g + splat(kBlue) * b;
    const I4 cb = videoBytes(splat(128.0f) + splat(224.0f) * (b - y) / splat(1.8556f));
    const I4 cr = videoBytes(splat(128.0f) + splat(224.0f) * (r - y) / splat(1.5748f));
    first = __builtin_shufflevector(cb, cr, 0, 4, 1, 5);
    second = __builtin_shufflevector(cb, cr, 2, 6, 3, 7);
}

/// Lanes 0 + 1 and 2 + 3 of each row, then the rows, as a sum of four in the scalar order.
F4 blockSums(F4 top, F4 bottom) {
    const F4 topEven = __builtin_shufflevector(top, top, 0, 2, 0, 2);
    const F4 topOdd = __builtin_shufflevector(top, top, 1, 3, 1, 3);
    const F4 bottomEven = __builtin_shufflevector(bottom, bottom, 0, 2, 0, 2);
    const F4 bottomOdd = __builtin_shufflevector(bottom, bottom, 1, 3, 1, 3);
    return (topEven + topOdd + bottomEven + bottomOdd) * splat(0.25f);
}

#if defined(DIVEZUZ_WIDE_OUTPUT)
// Eight lanes where the CPU has AVX2: the same steps as the four-lane forms above, lane for lane (no
// fused multiply-adds), so either draws the same bytes.
#define WIDE [[gnu::target("avx2"), gnu::always_inline]] inline

std::atomic<bool>& wideChosen() {
    static std::atomic<bool> chosen{__builtin_cpu_supports("avx2") &&
                                    std::getenv("DIVEZUZ_CPU_RENDER_NARROW") == nullptr};
    return chosen;
}
// Read once at start-up, so that no band ever takes the guard of a static.
const bool wideReadyAtStart = wideChosen().load();

bool wide() {
    return wideChosen().load(std::memory_order_relaxed);
}

/// encodeFour on eight lanes, the table read by a gather.
WIDE __m256 encodeEight(const float* table, __m256 v) {
    const __m256 tabled = _mm256_cmp_ps(v, splat8(0.00006103515625f), _CMP_GT_OQ);
    const __m256i first = _mm256_set1_epi32(int(TransferTables::kBitsFirst));
    const __m256i shifted = _mm256_srai_epi32(_mm256_castps_si256(v), int(TransferTables::kBitsShift));
    if (_mm256_movemask_ps(tabled) == 0xff)
        return _mm256_i32gather_ps(table, _mm256_sub_epi32(shifted, first), 4);
    const __m256 line = choose8(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ),
                                _mm256_mul_ps(v, splat8(12.92f)), _mm256_setzero_ps());
    const __m256i at =
        _mm256_castps_si256(choose8(tabled, _mm256_castsi256_ps(shifted), _mm256_castsi256_ps(first)));
    return choose8(tabled, _mm256_i32gather_ps(table, _mm256_sub_epi32(at, first), 4), line);
}

[[gnu::target("avx2")]] int encodeWide(Pix p, int n, bool linear, const TransferTables& t) {
    const float* table = t.encodedByBits.data();
    const __m256 zero = _mm256_setzero_ps(), one = splat8(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 a = _mm256_loadu_ps(p.a + i);
        if (_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) == 0xff) {
            const __m256 r = clampedOrLow8(_mm256_loadu_ps(p.r + i), zero, one),
                         g = clampedOrLow8(_mm256_loadu_ps(p.g + i), zero, one),
                         b = clampedOrLow8(_mm256_loadu_ps(p.b + i), zero, one);
            _mm256_storeu_ps(p.r + i, linear ? r : encodeEight(table, r));
            _mm256_storeu_ps(p.g + i, linear ? g : encodeEight(table, g));
            _mm256_storeu_ps(p.b + i, linear ? b : encodeEight(table, b));
            continue;
        }
        const __m256 inv = choose8(_mm256_cmp_ps(a, zero, _CMP_GT_OQ), _mm256_div_ps(one, a), zero);
        const __m256 ca = clamped8(a, zero, one);
        __m256 r = clamped8(_mm256_mul_ps(_mm256_loadu_ps(p.r + i), inv), zero, one),
               g = clamped8(_mm256_mul_ps(_mm256_loadu_ps(p.g + i), inv), zero, one),
               b = clamped8(_mm256_mul_ps(_mm256_loadu_ps(p.b + i), inv), zero, one);
        if (!linear) {
            r = encodeEight(table, r);
            g = encodeEight(table, g);
            b = encodeEight(table, b);
        }
        _mm256_storeu_ps(p.r + i, _mm256_mul_ps(r, ca));
        _mm256_storeu_ps(p.g + i, _mm256_mul_ps(g, ca));
        _mm256_storeu_ps(p.b + i, _mm256_mul_ps(b, ca));
        _mm256_storeu_ps(p.a + i, ca);
    }
    return i;
}

WIDE __m256i videoBytes8(__m256 v) {
    return _mm256_cvttps_epi32(
        _mm256_add_ps(clampedOrLow8(v, _mm256_setzero_ps(), splat8(255.0f)), splat8(0.5f)));
}

/// Thirty-two values of 0…255, eight to a vector, stored as bytes in order.
WIDE void storeBytes32(std::uint8_t* out, __m256i a, __m256i b, __m256i c, __m256i d) {
    // The packs work within each half: the groups of four come out as a0 b0 c0 d0 a1 b1 c1 d1.
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

/// Eight pixels' luma from their encoded channels.
WIDE __m256i lumaBytes8(__m256 r, __m256 g, __m256 b) {
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(splat8(kRed), r), _mm256_mul_ps(splat8(kGreen), g)),
                      _mm256_mul_ps(splat8(kBlue), b));
    return videoBytes8(_mm256_add_ps(splat8(16.0f), _mm256_mul_ps(splat8(219.0f), sum)));
}

WIDE __m256i lumaBytes8(const PixBuf& p, int i) {
    return lumaBytes8(_mm256_loadu_ps(p.r + i), _mm256_loadu_ps(p.g + i), _mm256_loadu_ps(p.b + i));
}

[[gnu::target("avx2")]] int lumaWide(const PixBuf& p, int n, std::uint8_t* luma) {
    int i = 0;
    for (; i + 32 <= n; i += 32)
        storeBytes32(luma + i, lumaBytes8(p, i), lumaBytes8(p, i + 8), lumaBytes8(p, i + 16),
                     lumaBytes8(p, i + 24));
    return i;
}

/// One channel of sixteen pixels of two rows, the first eight and the last eight of each row a register.
struct Channel16 {
    __m256 top[2], bottom[2];
};

/// blockSums8 for sixteen pixels: eight blocks, one a lane.
WIDE __m256 blockSums16(const Channel16& c) {
    auto evenOdd = [](const __m256(&row)[2], __m256& even, __m256& odd) __attribute__((target("avx2"))) {
        const __m256 a = row[0], b = row[1];
        // Within each half, then the halves' middle quarters swapped into order.
        even = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xd8));
        odd = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xd8));
    };
    __m256 topEven, topOdd, bottomEven, bottomOdd;
    evenOdd(c.top, topEven, topOdd);
    evenOdd(c.bottom, bottomEven, bottomOdd);
    return _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(topEven, topOdd), bottomEven), bottomOdd),
                         splat8(0.25f));
}

WIDE Channel16 channel16(const float* top, const float* bottom) {
    return {{_mm256_loadu_ps(top), _mm256_loadu_ps(top + 8)},
            {_mm256_loadu_ps(bottom), _mm256_loadu_ps(bottom + 8)}};
}

/// chromaOfEight for sixteen pixels: Cb Cr of blocks 0–3 in `first`, 4–7 in `second`.
WIDE void chromaOfSixteen(const Channel16& red, const Channel16& green, const Channel16& blue, __m256i& first,
                          __m256i& second) {
    const __m256 r = blockSums16(red), g = blockSums16(green), b = blockSums16(blue);
    const __m256 y =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(splat8(kRed), r), _mm256_mul_ps(splat8(kGreen), g)),
                      _mm256_mul_ps(splat8(kBlue), b));
    const __m256i cb = videoBytes8(_mm256_add_ps(
        splat8(128.0f), _mm256_div_ps(_mm256_mul_ps(splat8(224.0f), _mm256_sub_ps(b, y)), splat8(1.8556f))));
    const __m256i cr = videoBytes8(_mm256_add_ps(
        splat8(128.0f), _mm256_div_ps(_mm256_mul_ps(splat8(224.0f), _mm256_sub_ps(r, y)), splat8(1.5748f))));
    // Blocks 0 1 | 4 5 and 2 3 | 6 7, each Cb then Cr; then the halves in order.
    const __m256i low = _mm256_unpacklo_epi32(cb, cr), high = _mm256_unpackhi_epi32(cb, cr);
    first = _mm256_permute2x128_si256(low, high, 0x20);
    second = _mm256_permute2x128_si256(low, high, 0x31);
}

WIDE void chromaOfSixteen(const PixBuf& top, const PixBuf& bottom, int i, __m256i& first, __m256i& second) {
    chromaOfSixteen(channel16(top.r + i, bottom.r + i), channel16(top.g + i, bottom.g + i),
                    channel16(top.b + i, bottom.b + i), first, second);
}

[[gnu::target("avx2")]] int chromaWide(const PixBuf& top, const PixBuf& bottom, int n, std::uint8_t* chroma) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a, b, c, d;
        chromaOfSixteen(top, bottom, i, a, b);
        chromaOfSixteen(top, bottom, i + 16, c, d);
        storeBytes32(chroma + i, a, b, c, d);
    }
    return i;
}

/// Eight opaque texels' channels through `table`, a channel a register; false when one is not opaque.
WIDE bool texelChannels8(const std::uint8_t* texels, const TexelOrder& order, const float* table, __m256& r,
                         __m256& g, __m256& b) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels));
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(t, opaque), opaque)) != -1) return false;
    auto channel = [&](int at) __attribute__((target("avx2"))) {
        return _mm256_i32gather_ps(
            table, _mm256_and_si256(_mm256_srl_epi32(t, _mm_cvtsi32_si128(8 * at)), _mm256_set1_epi32(0xff)),
            4);
    };
    r = channel(order.r);
    g = channel(order.g);
    b = channel(order.b);
    return true;
}

/// opaqueTexelsToNV12 thirty-two texels of each row at a time, as many as `n` holds, the luma and chroma
/// worked out from the channels as lumaWide and chromaWide work them out from a span's: how many it did,
/// or -1 at the first run with a texel that is not opaque.
[[gnu::target("avx2")]] int opaqueTexelsWide(const std::uint8_t* top, const std::uint8_t* bottom, int n,
                                             const TexelOrder& order, const float* table,
                                             std::uint8_t* lumaTop, std::uint8_t* lumaBottom,
                                             std::uint8_t* chroma) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i yTop[4], yBottom[4], c[4];
        for (int half = 0; half < 2; ++half) {
            Channel16 red, green, blue;
            for (int k = 0; k < 2; ++k) {
                const std::size_t at = std::size_t(i + 16 * half + 8 * k) * 4;
                if (!texelChannels8(top + at, order, table, red.top[k], green.top[k], blue.top[k]) ||
                    !texelChannels8(bottom + at, order, table, red.bottom[k], green.bottom[k],
                                    blue.bottom[k]))
                    return -1;
                yTop[2 * half + k] = lumaBytes8(red.top[k], green.top[k], blue.top[k]);
                yBottom[2 * half + k] = lumaBytes8(red.bottom[k], green.bottom[k], blue.bottom[k]);
            }
            chromaOfSixteen(red, green, blue, c[2 * half], c[2 * half + 1]);
        }
        storeBytes32(lumaTop + i, yTop[0], yTop[1], yTop[2], yTop[3]);
        storeBytes32(lumaBottom + i, yBottom[0], yBottom[1], yBottom[2], yBottom[3]);
        storeBytes32(chroma + i, c[0], c[1], c[2], c[3]);
    }
    return i;
}
#undef WIDE
#else
bool wide() {
    return false;
}
#endif

} // namespace

void chooseWideOutput(bool wanted) {
#if defined(DIVEZUZ_WIDE_OUTPUT)
    wideChosen().store(wanted && __builtin_cpu_supports("avx2"));
#else
    (void)wanted;
#endif
}

bool wideOutput() {
    return wide();
}

void encodeOutput(Pix p, int n, bool linear) {
    const TransferTables& t = TransferTables::get();
    int i = 0;
#if defined(DIVEZUZ_WIDE_OUTPUT)
    if (wide()) i = encodeWide(p, n, linear, t);
#endif
    for (; i + 4 <= n; i += 4) {
        const F4 a = load4(p.a + i);
        if (allSet(a == splat(1))) {
            // Opaque: dividing by alpha and multiplying by it again are both by one.
            const F4 r = clampedOrLow(load4(p.r + i), splat(0), splat(1)),
                     g = clampedOrLow(load4(p.g + i), splat(0), splat(1)),
                     b = clampedOrLow(load4(p.b + i), splat(0), splat(1));
            store4(p.r + i, linear ? r : encodeFour(t, r));
            store4(p.g + i, linear ? g : encodeFour(t, g));
            store4(p.b + i, linear ? b : encodeFour(t, b));
            continue;
        }
        const F4 inv = choose(a > splat(0), splat(1) / a, splat(0));
        const F4 ca = clamped(a, splat(0), splat(1));
        F4 r = clamped(load4(p.r + i) * inv, splat(0), splat(1)),
           g = clamped(load4(p.g + i) * inv, splat(0), splat(1)),
           b = clamped(load4(p.b + i) * inv, splat(0), splat(1));
        if (!linear) {
            r = encodeFour(t, r);
            g = encodeFour(t, g);
            b = encodeFour(t, b);
        }
        store4(p.r + i, r * ca);
        store4(p.g + i, g * ca);
        store4(p.b + i, b * ca);
        store4(p.a + i, ca);
    }
    for (; i < n; ++i)
        encodePixel(t, p, i, linear);
}

const float* opaqueByteOutput(bool linear) {
    struct Tables {
        float encoded[256], linear[256];
    };
    static const Tables* tables = [] {
        auto* made = new Tables;
        const TransferTables& t = TransferTables::get();
        // The very steps a pixel takes: decoded as an opaque texel is, then encoded for the output.
        const float alpha = float(255) * (1.0f / 255.0f);
        for (const bool lin : {false, true})
            for (int first = 0; first < 256; first += kSpan) {
                PixBuf p;
                for (int i = 0; i < kSpan; ++i) {
                    p.r[i] = p.g[i] = p.b[i] = t.premultipliedByte[std::size_t(255 * 256 + first + i)];
                    p.a[i] = alpha;
                }
                encodeOutput(p.pix(), kSpan, lin);
                std::copy(p.r, p.r + kSpan, (lin ? made->linear : made->encoded) + first);
            }
        return made;
    }();
    return linear ? tables->linear : tables->encoded;
}

void writeBytes(const PixBuf& p, int n, bool bgra, std::uint8_t* out) {
    const float* first = bgra ? p.b : p.r;
    const float* third = bgra ? p.r : p.b;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const I4 c0 = outputBytes(load4(first + i)), c1 = outputBytes(load4(p.g + i)),
                 c2 = outputBytes(load4(third + i)), c3 = outputBytes(load4(p.a + i));
        for (int k = 0; k < 4; ++k) {
            std::uint8_t* px = out + 4 * (i + k);
            px[0] = std::uint8_t(c0[k]);
            px[1] = std::uint8_t(c1[k]);
            px[2] = std::uint8_t(c2[k]);
            px[3] = std::uint8_t(c3[k]);
        }
    }
    for (; i < n; ++i) {
        std::uint8_t* px = out + 4 * i;
        px[0] = outputByte(first[i]);
        px[1] = outputByte(p.g[i]);
        px[2] = outputByte(third[i]);
        px[3] = outputByte(p.a[i]);
    }
}

void writeLuma(const PixBuf& p, int n, std::uint8_t* luma) {
    int i = 0;
#if defined(DIVEZUZ_WIDE_OUTPUT)
    if (wide()) i = lumaWide(p, n, luma);
#endif
    for (; i + 16 <= n; i += 16)
        storeBytes(luma + i, lumaBytes(p, i), lumaBytes(p, i + 4), lumaBytes(p, i + 8), lumaBytes(p, i + 12));
    for (; i + 4 <= n; i += 4) {
        const F4 y =
            splat(16.0f) + splat(219.0f) * (splat(kRed) * load4(p.r + i) + splat(kGreen) * load4(p.g + i) +
                                            splat(kBlue) * load4(p.b + i));
        const I4 bytes = videoBytes(y);
        for (int k = 0; k < 4; ++k)
            luma[i + k] = std::uint8_t(bytes[k]);
    }
    for (; i < n; ++i)
        luma[i] = lumaByte(p.r[i], p.g[i], p.b[i]);
}

void writeChroma(const PixBuf& top, const PixBuf& bottom, int n, std::uint8_t* chroma) {
    int i = 0;
#if defined(DIVEZUZ_WIDE_OUTPUT)
    if (wide()) i = chromaWide(top, bottom, n, chroma);
#endif
    for (; i + 16 <= n; i += 16) {
        I4 a, b, c, d;
        chromaOfEight(top, bottom, i, a, b);
        chromaOfEight(top, bottom, i + 8, c, d);
        storeBytes(chroma + i, a, b, c, d);
    }
    for (; i + 4 <= n; i += 4) {
        const F4 r = blockSums(load4(top.r + i), load4(bottom.r + i));
        const F4 g = blockSums(load4(top.g + i), load4(bottom.g + i));
        const F4 b = blockSums(load4(top.b + i), load4(bottom.b + i));
        const F4 y = splat(kRed) * r + splat(kGreen) * g + splat(kBlue) * b;
        const I4 cb = videoBytes(splat(128.0f) + splat(224.0f) * (b - y) / splat(1.8556f));
        const I4 cr = videoBytes(splat(128.0f) + splat(224.0f) * (r - y) / splat(1.5748f));
        chroma[i] = std::uint8_t(cb[0]);
        chroma[i + 1] = std::uint8_t(cr[0]);
        chroma[i + 2] = std::uint8_t(cb[1]);
        chroma[i + 3] = std::uint8_t(cr[1]);
    }
    for (; i < n; i += 2) {
        const int j = std::min(i + 1, n - 1);
        const float r = (top.r[i] + top.r[j] + bottom.r[i] + bottom.r[j]) * 0.25f;
        const float g = (top.g[i] + top.g[j] + bottom.g[i] + bottom.g[j]) * 0.25f;
        const float b = (top.b[i] + top.b[j] + bottom.b[i] + bottom.b[j]) * 0.25f;
        chromaBytes(r, g, b, chroma + i);
    }
}

bool opaqueTexelsToNV12(const std::uint8_t* top, const std::uint8_t* bottom, int n, const TexelOrder& order,
                        const float* table, std::uint8_t* lumaTop, std::uint8_t* lumaBottom,
                        std::uint8_t* chroma) {
    if (n < 2 || n > kSpan || n % 2 != 0) return false;
    int i = 0;
#if defined(DIVEZUZ_WIDE_OUTPUT)
    if (wide()) i = opaqueTexelsWide(top, bottom, n, order, table, lumaTop, lumaBottom, chroma);
    if (i < 0) return false;
#endif
    if (i == n) return true;
    // The rest as drawOpaque puts each row into a span and the span is written.
    PixBuf rows[2];
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t* texels = (k == 0 ? top : bottom) + std::size_t(i) * 4;
        for (int j = 0; j < n - i; ++j) {
            const std::uint8_t* p = texels + std::size_t(j) * 4;
            if (p[3] != 255) return false;
            rows[k].r[j] = table[p[order.r]];
            rows[k].g[j] = table[p[order.g]];
            rows[k].b[j] = table[p[order.b]];
            rows[k].a[j] = 1;
        }
    }
    writeLuma(rows[0], n - i, lumaTop + i);
    writeLuma(rows[1], n - i, lumaBottom + i);
    writeChroma(rows[0], rows[1], n - i, chroma + i);
    return true;
}

} // namespace divezuz::image_detail
