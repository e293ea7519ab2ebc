#pragma once
/// A rectangle in normalised canvas units: 0 to 1 across the canvas, y measured from the top edge.

#include "platform/geometry/Geometry.h"

namespace divezuz {

struct NormRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    /// The standardised rectangle: a negative width or height moves the origin to the minimum corner.
    static NormRect fromRect(const Rect& rect) { return {rect.minX(), rect.minY(), rect.width(), rect.height()}; }
    static constexpr NormRect full() { return {0, 0, 1, 1}; }
    /// The same four numbers, unchanged.
    Rect cgRect() const { return {x, y, width, height}; }

    friend bool operator==(const NormRect&, const NormRect&) = default;
};

} // namespace divezuz
