/*
 * Implements the rectangle operations, mostly by working on minimum and maximum edges, so negative
 * sizes need no special case. Null is marked by an infinite origin, and each operation settles it
 * before doing arithmetic that could turn the marker into NaN or an ordinary number. Results are
 * new values; no operand is changed.
 */
#include "platform/geometry/Geometry.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Width 10 inset by 5 leaves a valid zero width; inset by 6 gives -2 and so null.
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::unionWith(const Rect& other) const {
    if (isNull()) return other;
    if (other.isNull()) return *this;
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // The strict comparison lets touching edges through as a strip of zero extent.
    if (x1 < x0 || y1 < y0) return null();
    // When one span lies inside the other, keep that rectangle's own extent rather than a
    // difference of edges, which may lose a bit to rounding.
    const auto extent = [](double lo, double hi, double loA, double hiA, double lenA, double loB, double hiB,
                           double lenB) {
        // The edges are copies picked by min and max, so exact equality is reliable here.
        if (lo == loA && hi == hiA) return lenA;
        if (lo == loB && hi == hiB) return lenB;
        return hi - lo;
    };
    return {x0, y0, extent(x0, x1, minX(), maxX(), width(), other.minX(), other.maxX(), other.width()),
            extent(y0, y1, minY(), maxY(), height(), other.minY(), other.maxY(), other.height())};
}

bool Rect::contains(Point p) const {
    if (isEmpty()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

Rect Rect::integral() const {
    if (isNull()) return *this;
    const Rect s = standardized();
    // Both edges are rounded outward before subtracting: x 1.2 with width 2 spans 1.2 to 3.2,
    // giving 1 to 4 and width 3, where rounding the width alone would give 2.
    const double x = std::floor(s.origin.x);
    const double y = std::floor(s.origin.y);
    return {x, y, std::ceil(s.origin.x + s.size.width) - x, std::ceil(s.origin.y + s.size.height) - y};
}

Rect Rect::applying(const AffineTransform& t) const {
    if (isNull()) return *this;
    // All four corners are needed, since a rotation or shear can make any of them the extreme one.
    const Point corners[] = {Point{minX(), minY()}.applying(t), Point{maxX(), minY()}.applying(t),
                             Point{minX(), maxY()}.applying(t), Point{maxX(), maxY()}.applying(t)};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace divezuz
