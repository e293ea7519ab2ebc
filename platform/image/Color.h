#pragma once
/// A colour as documents and filters give it: sRGB-encoded red, green and blue with straight alpha;
/// components may leave 0…1 in the extended range. Also the sRGB transfer curves the image layer
/// uses on the CPU (the shaders carry the same formulas).

namespace divezuz {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    bool operator==(const Color&) const = default;
};

/// sRGB-encoded value → linear light; negative values mirror (extended range).
double srgbToLinear(double encoded);
/// Linear light → sRGB-encoded value; negative values mirror (extended range).
double linearToSrgb(double linear);

} // namespace divezuz
