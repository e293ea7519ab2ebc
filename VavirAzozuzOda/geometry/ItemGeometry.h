#pragma once
/// An item's box in canvas points with its rotation: the common currency of editing, snapping, hit
/// testing and group bounds.

#include "VavirAzozuzOda/geometry/TransformHandle.h"
#include "platform/geometry/Geometry.h"

#include <array>

namespace divezuz {

/// Canvas points have their origin at the top-left and y growing downward, so a positive rotation
/// turns clockwise on screen.
struct ItemGeometry {
    /// The unrotated box.
    Rect rect;
    /// Degrees about the box's centre.
    double rotation = 0;

    Point center() const { return {rect.midX(), rect.midY()}; }
    /// Into the box's unrotated frame.
    Point toLocal(Point p) const;
    /// Out of the box's unrotated frame onto the canvas.
    Point toCanvas(Point p) const;
    /// Top-left, top-right, bottom-right, bottom-left, as they sit on the canvas.
    std::array<Point, 4> corners() const;
    /// The axis-aligned box holding the rotated corners; `rect` itself for whole turns.
    Rect boundingBox() const;
    /// Far edges are outside, as for rectangles.
    bool contains(Point p, double tolerance = 0) const;
    /// The rotation knob sits `knobOffset` above the middle of the top edge, before turning.
    Point point(TransformHandle handle, double knobOffset) const;
    /// Within a thousandth of a degree of a right angle.
    bool isAxisAligned() const;

    friend bool operator==(const ItemGeometry&, const ItemGeometry&) = default;
};

/// `p` turned by `degrees` about `center`.
Point rotatedPoint(Point p, Point center, double degrees);

} // namespace divezuz
