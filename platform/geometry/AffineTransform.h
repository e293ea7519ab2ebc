#pragma once

/// A 2-D affine transform with CoreGraphics conventions: x' = a·x + c·y + tx, y' = b·x + d·y + ty.

namespace divezuz {

struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    /// Counter-clockwise by `angle` radians in a y-up space.
    static AffineTransform rotation(double angle);

    constexpr bool isIdentity() const { return *this == identity(); }

    /// The transform that applies `*this` first and then `next`.
    constexpr AffineTransform concatenating(const AffineTransform& next) const {
        return {a * next.a + b * next.c,
                a * next.b + b * next.d,
                c * next.a + d * next.c,
                c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx,
                tx * next.b + ty * next.d + next.ty};
    }

    // These put the new step before `*this`: the point is translated (scaled, rotated) first and
    // then mapped by the existing transform.
    constexpr AffineTransform translatedBy(double x, double y) const {
        return translation(x, y).concatenating(*this);
    }
    constexpr AffineTransform scaledBy(double sx, double sy) const {
        return scale(sx, sy).concatenating(*this);
    }
    AffineTransform rotatedBy(double angle) const { return rotation(angle).concatenating(*this); }

    /// The inverse; a transform that has none (zero determinant) is returned unchanged.
    AffineTransform inverted() const;

    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

} // namespace divezuz
