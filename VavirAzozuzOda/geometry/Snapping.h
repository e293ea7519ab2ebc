#pragma once
/// Pulling a dragged item's edges and centre lines onto the canvas edges, the canvas centre lines and
/// the other items, and reporting the guide lines used.

#include "VavirAzozuzOda/geometry/ItemGeometry.h"
#include "VavirAzozuzOda/geometry/SnapGuide.h"
#include "VavirAzozuzOda/geometry/TransformHandle.h"
#include "platform/geometry/Geometry.h"

#include <vector>

namespace divezuz::Snapping {

struct Target {
    /// Canvas points.
    double value = 0;
    SnapGuide::Kind kind = SnapGuide::Kind::canvasEdge;

    friend bool operator==(const Target&, const Target&) = default;
};

/// The lines a drag may snap to. Canvas lines come first, so they win ties against item lines.
struct Targets {
    /// Vertical lines.
    std::vector<Target> xs;
    /// Horizontal lines.
    std::vector<Target> ys;

    Targets() = default;
    /// `others` are the other items' boxes, usually their bounding boxes.
    Targets(Size canvas, const std::vector<Rect>& others);

    friend bool operator==(const Targets&, const Targets&) = default;
};

struct Result {
    /// What to add to the dragged position.
    Point offset;
    /// At most one vertical guide, then at most one horizontal one.
    std::vector<SnapGuide> guides;

    friend bool operator==(const Result&, const Result&) = default;
};

struct ResizeResult {
    ItemGeometry geometry;
    std::vector<SnapGuide> guides;

    friend bool operator==(const ResizeResult&, const ResizeResult&) = default;
};

/// A distance exactly equal to `threshold` still snaps.
Result snapMove(const Rect& box, const Targets& targets, double threshold);

/// Adjusts the result of a resize so that the dragged edge lands on a nearby line. Rotated items do
/// not snap while resizing and come back unchanged.
ResizeResult snapResize(const ItemGeometry& geometry, TransformHandle handle, const Targets& targets,
                        double threshold, bool keepAspect, bool fromCenter);

} // namespace divezuz::Snapping
