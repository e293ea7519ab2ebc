#pragma once

/// Points, sizes and rectangles with CoreGraphics semantics (negative sizes standardised, a null
/// rectangle for "nothing").

#include "platform/geometry/AffineTransform.h"

#include <limits>

namespace divezuz {

struct Point {
    double x = 0;
    double y = 0;

    static constexpr Point zero() { return {}; }
    constexpr Point applying(const AffineTransform& t) const {
        return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
    }
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    static constexpr Size zero() { return {}; }
    /// Sizes are vectors: the translation part does not apply.
    constexpr Size applying(const AffineTransform& t) const {
        return {t.a * width + t.c * height, t.b * width + t.d * height};
    }
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    static constexpr Rect zero() { return {}; }
    /// The "no rectangle" value: what an empty intersection gives, and the identity of union.
    static constexpr Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0, 0};
    }
    static constexpr Rect infinite() {
        constexpr double max = std::numeric_limits<double>::max();
        return {-max / 2, -max / 2, max, max};
    }

    // Edges and extents of the standardised rectangle.
    constexpr double minX() const { return origin.x + (size.width < 0 ? size.width : 0); }
    constexpr double maxX() const { return origin.x + (size.width > 0 ? size.width : 0); }
    constexpr double midX() const { return (minX() + maxX()) * 0.5; }
    constexpr double minY() const { return origin.y + (size.height < 0 ? size.height : 0); }
    constexpr double maxY() const { return origin.y + (size.height > 0 ? size.height : 0); }
    constexpr double midY() const { return (minY() + maxY()) * 0.5; }
    constexpr double width() const { return size.width < 0 ? -size.width : size.width; }
    constexpr double height() const { return size.height < 0 ? -size.height : size.height; }

    constexpr bool isNull() const {
        return origin.x == std::numeric_limits<double>::infinity() ||
               origin.y == std::numeric_limits<double>::infinity();
    }
    constexpr bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }
    bool isInfinite() const { return *this == infinite(); }

    /// Same rectangle with non-negative width and height.
    constexpr Rect standardized() const {
        if (isNull()) return null();
        return {minX(), minY(), width(), height()};
    }

    /// Moves each edge inward by dx/dy (outward when negative); null once nothing is left.
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    /// Smallest rectangle holding both; a null rectangle adds nothing.
    Rect unionWith(const Rect& other) const;
    /// Common part; rectangles that only touch give a zero-width (or zero-height) strip, disjoint
    /// ones (or a null operand) `Rect::null()`.
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const { return !intersection(other).isNull(); }
    /// Half-open: the minimum edges are inside, the maximum edges are not.
    bool contains(Point p) const;
    bool contains(const Rect& other) const { return unionWith(other) == *this; }
    /// Smallest rectangle with whole-number edges that holds this one.
    Rect integral() const;
    /// Bounding box of the four transformed corners.
    Rect applying(const AffineTransform& t) const;

    /// Equal when the standardised rectangles are; all null rectangles are equal.
    friend constexpr bool operator==(const Rect& lhs, const Rect& rhs) {
        if (lhs.isNull() && rhs.isNull()) return true;
        const Rect l = lhs.standardized();
        const Rect r = rhs.standardized();
        return l.origin == r.origin && l.size == r.size;
    }
};

} // namespace divezuz
