#pragma once
/// A video filter reduced to exactly what the GPU work needs: fractions instead of editor scales,
/// parsed colours, a chroma vector, one colour matrix, or a pass-through when nothing would change.

#include "VavirAzozuzOda/model/FilterSpec.h"

#include <array>
#include <string>
#include <variant>

namespace divezuz {

namespace filterop {

struct ChromaKey {
    /// (Cb, Cr) of the key colour, BT.709 limited range.
    std::array<double, 2> key{};
    /// (similarity, smoothness, spill, opacity), all fractions.
    std::array<double, 4> params{};
    friend bool operator==(const ChromaKey&, const ChromaKey&) = default;
};

struct ColorKey {
    /// (r, g, b) of the key colour.
    std::array<double, 3> key{};
    /// (similarity, smoothness, opacity, 0).
    std::array<double, 4> params{};
    friend bool operator==(const ColorKey&, const ColorKey&) = default;
};

struct ColorCorrection {
    /// Exponent applied before the matrix.
    double gamma = 1;
    /// The affine colour matrix, one [M row | offset] per output channel.
    std::array<std::array<double, 4>, 3> rows{};
    double opacity = 1;
    friend bool operator==(const ColorCorrection&, const ColorCorrection&) = default;
};

struct Lut {
    /// The cube file's path; also the key of the loaded table.
    std::string path;
    double intensity = 1;
    friend bool operator==(const Lut&, const Lut&) = default;
};

struct CropPad {
    /// Insets in pixels; negative values pad.
    double left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const CropPad&, const CropPad&) = default;
};

struct Scroll {
    /// Pixels per second.
    double speedX = 0, speedY = 0;
    bool loop = true;
    friend bool operator==(const Scroll&, const Scroll&) = default;
};

struct Sharpen {
    double amount = 0;
    friend bool operator==(const Sharpen&, const Sharpen&) = default;
};

struct Blur {
    double radius = 0;
    bool box = false;
    friend bool operator==(const Blur&, const Blur&) = default;
};

struct ImageMask {
    std::string path;
    /// 0 alpha mask from alpha, 1 alpha mask from colour, 2 multiply, 3 add, 4 subtract.
    int mode = 0;
    /// (r, g, b, 1).
    std::array<double, 4> tint{};
    double opacity = 1;
    friend bool operator==(const ImageMask&, const ImageMask&) = default;
};

struct RoundedCorners {
    double radius = 0;
    friend bool operator==(const RoundedCorners&, const RoundedCorners&) = default;
};

struct Passthrough {
    friend bool operator==(const Passthrough&, const Passthrough&) = default;
};

} // namespace filterop

using FilterOp =
    std::variant<filterop::ChromaKey, filterop::ColorKey, filterop::ColorCorrection, filterop::Lut,
                 filterop::CropPad, filterop::Scroll, filterop::Sharpen, filterop::Blur, filterop::ImageMask,
                 filterop::RoundedCorners, filterop::Passthrough>;

/// Pure and never fails; files are only named here, never opened.
FilterOp makeFilterOp(const FilterSpec& spec);

/// (Cb, Cr) of a colour with the BT.709 limited-range coefficients the chroma-key kernel uses.
std::array<double, 2> chromaOf(double red, double green, double blue);

} // namespace divezuz
