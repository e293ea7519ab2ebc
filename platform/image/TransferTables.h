#pragma once
/// The sRGB transfer curves and 8-bit decodes as tables for the CPU renderer: built once per process,
/// read without locks by every band.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace divezuz::image_detail {

struct TransferTables {
    static constexpr int kSteps = 4096;
    /// Encoded 0…1 → linear, sampled at kSteps + 1 points (one spare for interpolation).
    std::array<float, kSteps + 2> toLinear{};
    /// Linear 0…1 → encoded, sampled the same way.
    std::array<float, kSteps + 2> toEncoded{};
    /// Premultiplied encoded bytes → premultiplied linear value: [alpha × 256 + channel].
    std::array<float, 256 * 256> premultipliedByte{};
    /// Straight encoded byte → linear value.
    std::array<float, 256> byteToLinear{};
    /// Linear 2^-14…1 → encoded, indexed by the float's exponent and top 11 mantissa bits: fine steps
    /// where the curve is steep, without interpolating. One reads exactly one.
    static constexpr std::uint32_t kBitsShift = 12;
    static constexpr std::uint32_t kBitsFirst = (113u << 23) >> kBitsShift; // 2^-14
    static constexpr std::uint32_t kBitsLast = (127u << 23) >> kBitsShift;  // 1.0
    std::array<float, kBitsLast - kBitsFirst + 1> encodedByBits{};

    static const TransferTables& get();
};

/// Table lookup with linear interpolation for v in 0…1 (clamped).
inline float lookUp(const std::array<float, TransferTables::kSteps + 2>& table, float v) {
    float t = v <= 0 ? 0.0f : (v >= 1 ? float(TransferTables::kSteps) : v * float(TransferTables::kSteps));
    int i = int(t);
    float f = t - float(i);
    return table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * f;
}

/// The exact curves beyond 1 in magnitude, mirrored for negative values.
float srgbToLinearBeyond(float encoded);
float linearToSrgbBeyond(float linear);

/// sRGB decode of any value: table within -1…1, the exact curve (mirrored) beyond. Inline, with the
/// tables at hand, for loops over every pixel.
inline float srgbToLinearFast(const TransferTables& t, float encoded) {
    float m = std::fabs(encoded);
    return m <= 1 ? std::copysign(lookUp(t.toLinear, m), encoded) : srgbToLinearBeyond(encoded);
}
/// sRGB encode of any value: table within -1…1, the exact curve (mirrored) beyond.
inline float linearToSrgbFast(const TransferTables& t, float linear) {
    float m = std::fabs(linear);
    return m <= 1 ? std::copysign(lookUp(t.toEncoded, m), linear) : linearToSrgbBeyond(linear);
}
inline float srgbToLinearFast(float encoded) {
    return srgbToLinearFast(TransferTables::get(), encoded);
}
inline float linearToSrgbFast(float linear) {
    return linearToSrgbFast(TransferTables::get(), linear);
}

/// Linear → encoded for the output: clamped to 0…1 first.
inline float encodeUnit(const TransferTables& t, float v) {
    if (!(v > 0.00006103515625f)) return v > 0 ? v * 12.92f : 0.0f; // below 2^-14 the curve is a line
    if (v >= 1) return 1;
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return t.encodedByBits[(bits >> TransferTables::kBitsShift) - TransferTables::kBitsFirst];
}

} // namespace divezuz::image_detail
