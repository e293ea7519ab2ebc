/*
 * Computes the rotation and inverse matrices, the two operations that are not constexpr.
 */
#include "platform/geometry/AffineTransform.h"

#include <cmath>

namespace divezuz {

AffineTransform AffineTransform::rotation(double angle) {
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    // A quarter turn maps (1, 0) to (0, 1).
    return {cosine, sine, -sine, cosine, 0, 0};
}

AffineTransform AffineTransform::inverted() const {
    const double determinant = a * d - b * c;
    // Dividing by zero would fill the result with infinities or NaN.
    if (determinant == 0) return *this;
    return {d / determinant,
            -b / determinant,
            -c / determinant,
            a / determinant,
            (c * ty - d * tx) / determinant,
            (b * tx - a * ty) / determinant};
}

} // namespace divezuz
