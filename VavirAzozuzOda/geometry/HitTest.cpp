/*
 * Finds the layer under a point by testing rotated boxes from the top down, and a handle by its
 * distance from the point. Point, boxes, radius and knob offset must all be in canvas points.
 */
#include "VavirAzozuzOda/geometry/HitTest.h"

#include "VavirAzozuzOda/geometry/LayoutMath.h"

#include <cmath>

namespace divezuz::HitTest {

std::optional<Uuid> topmost(Point point, const std::vector<SceneItem>& items, CanvasID canvas,
                            Size canvasSize, const NativeSizeLookup& native) {
    // Walking backwards makes the first hit the answer; a point on a box's far edge falls through
    // to the layers below.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const ItemLayout layout = it->layout(canvas);
        if (!layout.visible) continue;
        const ItemGeometry box = LayoutMath::geometry(layout, canvasSize, nativeSize(native, it->sourceID));
        if (box.contains(point)) return it->id;
    }
    return std::nullopt;
}

std::optional<TransformHandle> handle(Point point, const ItemGeometry& geometry, double radius,
                                      double knobOffset) {
    using H = TransformHandle;
    static constexpr TransformHandle order[] = {H::rotation,    H::topLeft,    H::topRight,
                                                H::bottomRight, H::bottomLeft, H::top,
                                                H::right,       H::bottom,     H::left};
    // The first handle within reach wins, not the nearest, which is what gives `order` its effect
    // on small boxes.
    for (TransformHandle candidate : order) {
        const Point p = geometry.point(candidate, knobOffset);
        if (std::hypot(point.x - p.x, point.y - p.y) <= radius) return candidate;
    }
    return std::nullopt;
}

} // namespace divezuz::HitTest
