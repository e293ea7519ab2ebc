#include "platform/image/RasterOutput.h"

#include "platform/image/RasterVector.h"
#include "platform/image/TransferTables.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

} // namespace

void encodeOutput(Pix p, int n, bool linear) {
    const TransferTables& t = TransferTables::get();
    int i = 0;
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

} // namespace divezuz::image_detail
