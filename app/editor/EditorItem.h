#pragma once
/// One layer as a canvas editor sees it on its canvas: layout, native size, the transform from its
/// parent's space to canvas pixels, lock and box.

#include "VavirAzozuzOda/geometry/ItemGeometry.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "platform/foundation/Uuid.h"
#include "platform/geometry/Geometry.h"

#include <array>
#include <optional>

namespace divezuz::editor {

struct EditorItem {
    Uuid id;
    ItemLayout layout;
    std::optional<Size> native;
    /// Identity for a layer of a top-level scene; a group's content space otherwise.
    AffineTransform parent;
    bool locked = false;
    /// In parent space.
    ItemGeometry geometry;

    /// The rotated corners in canvas pixels.
    std::array<Point, 4> canvasCorners() const {
        auto corners = geometry.corners();
        for (Point& p : corners)
            p = p.applying(parent);
        return corners;
    }
    /// Canvas pixels.
    Rect boundingBox() const {
        auto corners = canvasCorners();
        Rect box = Rect::null();
        for (const Point& p : corners)
            box = box.unionWith(Rect(p, Size{}));
        return box;
    }
};

} // namespace divezuz::editor
