/*
 * Turns points in and out of a rotated box's own frame, and answers corner, bounding box, hit and
 * handle questions through that one rotation. toLocal and toCanvas turn by opposite angles about
 * the same centre, so they undo each other apart from rounding.
 */
#include "VavirAzozuzOda/geometry/ItemGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace divezuz {

Point rotatedPoint(Point p, Point center, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    const double dx = p.x - center.x;
    const double dy = p.y - center.y;
    // With y downward, 90 degrees sends the offset (1, 0) to (0, 1), from right of the centre to
    // below it.
    return {center.x + dx * cosine - dy * sine, center.y + dx * sine + dy * cosine};
}

Point ItemGeometry::toLocal(Point p) const {
    return rotatedPoint(p, center(), -rotation);
}

Point ItemGeometry::toCanvas(Point p) const {
    return rotatedPoint(p, center(), rotation);
}

std::array<Point, 4> ItemGeometry::corners() const {
    return {toCanvas({rect.minX(), rect.minY()}), toCanvas({rect.maxX(), rect.minY()}),
            toCanvas({rect.maxX(), rect.maxY()}), toCanvas({rect.minX(), rect.maxY()})};
}

Rect ItemGeometry::boundingBox() const {
    // Whole turns skip the trigonometry, whose rounding could make the result differ slightly from
    // `rect`.
    if (std::fmod(rotation, 360) == 0) return rect;
    const auto points = corners();
    double x0 = points[0].x, x1 = points[0].x, y0 = points[0].y, y1 = points[0].y;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

bool ItemGeometry::contains(Point p, double tolerance) const {
    // Turning the point back instead of the box reduces the test to an upright rectangle; a
    // positive tolerance widens it on each side.
    const Point local = toLocal(p);
    return local.x >= rect.minX() - tolerance && local.x < rect.maxX() + tolerance &&
           local.y >= rect.minY() - tolerance && local.y < rect.maxY() + tolerance;
}

Point ItemGeometry::point(TransformHandle handle, double knobOffset) const {
    if (handle == TransformHandle::rotation) return toCanvas({rect.midX(), rect.minY() - knobOffset});
    const auto along = [](int sign, double min, double mid, double max) {
        return sign < 0 ? min : sign > 0 ? max : mid;
    };
    return toCanvas({along(xSign(handle), rect.minX(), rect.midX(), rect.maxX()),
                     along(ySign(handle), rect.minY(), rect.midY(), rect.maxY())});
}

bool ItemGeometry::isAxisAligned() const {
    // An angle just short of a right angle leaves a remainder near 90, not near 0, hence the
    // second distance: 89.9995 is 0.0005 from 90 and counts as aligned.
    const double r = std::abs(std::fmod(rotation, 90));
    return std::min(r, std::abs(r - 90)) < 0.001;
}

} // namespace divezuz
