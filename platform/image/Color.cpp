/*
 * Converts single components between sRGB encoding and linear light through two stateless,
 * mutually inverse piecewise curves.
 */
#include "platform/image/Color.h"

#include <cmath>

namespace divezuz {

double srgbToLinear(double encoded) {
    double magnitude = std::fabs(encoded);
    double linear = magnitude <= 0.04045 ? magnitude / 12.92 : std::pow((magnitude + 0.055) / 1.055, 2.4);
    return std::copysign(linear, encoded);
}

double linearToSrgb(double linear) {
    double magnitude = std::fabs(linear);
    // The cut-off mirrors the other curve's: 0.04045 / 12.92 is about 0.0031308, so both
    // directions switch branch together.
    double encoded =
        magnitude <= 0.0031308 ? magnitude * 12.92 : 1.055 * std::pow(magnitude, 1.0 / 2.4) - 0.055;
    return std::copysign(encoded, linear);
}

} // namespace divezuz
