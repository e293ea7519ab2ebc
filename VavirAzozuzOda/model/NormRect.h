#pragma once
/// A rectangle in normalised canvas units: 0 to 1 across the canvas, y measured from the top edge.

namespace divezuz {

struct NormRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    /// The same rectangle with a positive size: a negative width or height moves the origin to the
    /// rectangle's minimum corner.
    static NormRect standardised(double x, double y, double width, double height);
    static constexpr NormRect full() { return {0, 0, 1, 1}; }

    friend bool operator==(const NormRect&, const NormRect&) = default;
};

} // namespace divezuz
