/*
 * Turns a FilterSpec with editor-scale settings into the one operation the GPU work runs.
 * makeFilterOp switches on the kind, reads numbers through clampedValue so that they are finite
 * and in range, and rescales percent and thousandths to fractions. Settings that would leave the
 * picture unchanged, or a needed file that is absent, give a Passthrough. The enabled flag plays
 * no part in the result.
 */
#include "VavirAzozuzOda/model/FilterOp.h"

#include "VavirAzozuzOda/model/RGBAColor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace divezuz {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Row-by-column product: in multiply(a, b) applied to a colour, b acts first and a second.
// Swapping the arguments changes the result.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

FilterOp chromaKey(const FilterSpec& spec) {
    std::string preset = spec.option("keyPreset");
    // Green stands for the "green" preset and for any text not matched below.
    RGBAColor key{0, 1, 0, 1};
    if (preset == "blue")
        key = {0, 0, 1, 1};
    else if (preset == "magenta")
        key = {1, 0, 1, 1};
    else if (preset == "custom")
        key = ciColor(spec.color("key"));
    // Similarity, smoothness and spill go from thousandths to fractions, so the default 400
    // becomes 0.4. The 0.001 floor keeps them above zero.
    return filterop::ChromaKey{chromaOf(key.red, key.green, key.blue),
                               {std::max(spec.clampedValue("similarity") / 1000, 0.001),
                                std::max(spec.clampedValue("smoothness") / 1000, 0.001),
                                std::max(spec.clampedValue("spill") / 1000, 0.001),
                                spec.clampedValue("opacity") / 100}};
}

// Similarity may reach zero by this code's own floor, while smoothness may not; the fourth
// parameter is an unused slot filled with 0.
FilterOp colorKey(const FilterSpec& spec) {
    RGBAColor key = ciColor(spec.color("key"));
    return filterop::ColorKey{{key.red, key.green, key.blue},
                              {std::max(spec.clampedValue("similarity") / 1000, 0.0),
                               std::max(spec.clampedValue("smoothness") / 1000, 0.001),
                               spec.clampedValue("opacity") / 100, 0}};
}

FilterOp colorCorrection(const FilterSpec& spec) {
    double g = spec.clampedValue("gamma");
    double c = spec.clampedValue("contrast");
    double b = spec.clampedValue("brightness");
    double s = spec.clampedValue("saturation");
    double h = spec.clampedValue("hue");
    double opacity = spec.clampedValue("opacity") / 100;
    // The opacity test allows for rounding: 100 percent passes, 99 does not. Opacity alone does
    // not prevent the pass-through when everything else is neutral.
    if (g == 0 && c == 0 && b == 0 && s == 0 && h == 0 && opacity >= 0.9995) return filterop::Passthrough{};

    // Blends each channel with the weighted grey value. At s = 0, sigma is 1 and the matrix is the
    // identity; at s = -1, all rows become 0.299, 0.587, 0.114 and the picture turns grey.
    double sigma = 1 + s;
    double r = 0.299 * (1 - sigma), gr = 0.587 * (1 - sigma), bl = 0.114 * (1 - sigma);
    Matrix saturation = {{{r + sigma, gr, bl}, {r, gr + sigma, bl}, {r, gr, bl + sigma}}};

    // Rotates colours about the grey axis. Each row sums to cosT + 3 * alpha = 1, so greys keep
    // their value at any angle.
    double theta = h * std::numbers::pi / 180;
    double cosT = std::cos(theta);
    double alpha = (1 - cosT) / 3;
    double beta = std::sin(theta) / std::numbers::sqrt3;
    Matrix hue = {{{cosT + alpha, alpha - beta, alpha + beta},
                   {alpha + beta, cosT + alpha, alpha - beta},
                   {alpha - beta, alpha + beta, cosT + alpha}}};

    double k = 1 + c;
    Matrix hs = multiply(hue, saturation);
    // Contrast pivots on mid-grey: with c = 1 and b = 0, k is 2 and the offset -0.5, so 0.5 stays
    // 0.5 while 0.75 becomes 1.
    double offset = b * k + 0.5 * (1 - k);
    filterop::ColorCorrection op;
    // Both branches meet at 1 for g = 0; g = 1 gives 0.5 and g = -1 gives 2.
    op.gamma = g >= 0 ? 1 / (1 + g) : 1 - g;
    // Contrast and brightness act before saturation and hue, so the offset has to pass through the
    // same matrix, hence the factor of each row's sum.
    for (int i = 0; i < 3; ++i)
        op.rows[i] = {k * hs[i][0], k * hs[i][1], k * hs[i][2], offset * (hs[i][0] + hs[i][1] + hs[i][2])};
    op.opacity = opacity;
    return op;
}

FilterOp imageMask(const FilterSpec& spec) {
    if (!spec.file) return filterop::Passthrough{};
    std::string mode = spec.option("mode");
    // Unknown mode text falls to 0, the alpha-channel mask.
    int index = mode == "alphaMaskColor"  ? 1
                : mode == "blendMultiply" ? 2
                : mode == "blendAdd"      ? 3
                : mode == "blendSubtract" ? 4
                                          : 0;
    RGBAColor tint = ciColor(spec.color("color"));
    return filterop::ImageMask{
        spec.file->path, index, {tint.red, tint.green, tint.blue, 1}, spec.clampedValue("opacity") / 100};
}

} // namespace

// The three weights of each row sum to zero, so black, white and every grey give 0.501961 in both
// components.
std::array<double, 2> chromaOf(double red, double green, double blue) {
    return {-0.100644 * red - 0.338572 * green + 0.439216 * blue + 0.501961,
            0.439216 * red - 0.398942 * green - 0.040274 * blue + 0.501961};
}

FilterOp makeFilterOp(const FilterSpec& spec) {
    switch (spec.kind) {
    case FilterKind::chromaKey:
        return chromaKey(spec);
    case FilterKind::colorKey:
        return colorKey(spec);
    case FilterKind::colorCorrection:
        return colorCorrection(spec);
    case FilterKind::lut: {
        double t = spec.clampedValue("intensity") / 100;
        // An amount of 0.05 percent or less counts as no effect.
        if (!spec.file || t <= 0.0005) return filterop::Passthrough{};
        return filterop::Lut{spec.file->path, t};
    }
    case FilterKind::cropPad: {
        filterop::CropPad op{spec.clampedValue("left"), spec.clampedValue("top"), spec.clampedValue("right"),
                             spec.clampedValue("bottom")};
        if (op.left == 0 && op.top == 0 && op.right == 0 && op.bottom == 0) return filterop::Passthrough{};
        return op;
    }
    case FilterKind::scroll: {
        double x = spec.clampedValue("speedX"), y = spec.clampedValue("speedY");
        if (x == 0 && y == 0) return filterop::Passthrough{};
        return filterop::Scroll{x, y, spec.flag("loop")};
    }
    case FilterKind::sharpen: {
        double amount = spec.clampedValue("sharpness");
        if (!(amount > 0)) return filterop::Passthrough{};
        return filterop::Sharpen{amount};
    }
    case FilterKind::blur: {
        double radius = spec.clampedValue("radius");
        if (!(radius > 0)) return filterop::Passthrough{};
        // Any type other than "box" gives the gaussian blur.
        return filterop::Blur{radius, spec.option("type") == "box"};
    }
    case FilterKind::imageMask:
        return imageMask(spec);
    case FilterKind::roundedCorners: {
        double radius = spec.clampedValue("radius");
        if (!(radius > 0)) return filterop::Passthrough{};
        return filterop::RoundedCorners{radius};
    }
    }
    return filterop::Passthrough{};
}

} // namespace divezuz
