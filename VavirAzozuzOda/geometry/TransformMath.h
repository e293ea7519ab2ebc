#pragma once
/// The edits the canvas editor, the transform inspector and the layout commands make to one item:
/// move, resize, rotate, crop, nudge, fit, stretch and centre.

#include "VavirAzozuzOda/geometry/ItemGeometry.h"
#include "VavirAzozuzOda/model/ItemLayout.h"

#include <optional>

namespace divezuz::TransformMath {

struct ResizeOptions {
    bool keepAspect;
    bool fromCenter;
    /// Canvas points; no dragged side comes closer than this to the opposite one.
    double minSize;
};

/// Degrees in [0, 360); anything within 1e-9 of a full turn is 0.
double normalizedDegrees(double degrees);

ItemGeometry moved(const ItemGeometry& geometry, Point offset);

/// Drags `handle` to `pointer`; the opposite side (or the centre with `fromCenter`) stays where it is
/// on screen, rotated or not. `lockedAspect` is width over height.
ItemGeometry resized(const ItemGeometry& geometry, TransformHandle handle, Point pointer,
                     const ResizeOptions& options, std::optional<double> lockedAspect);

/// The rotation after dragging the knob from `from` to `to` around the box's centre. Without a snap
/// step the result is pulled onto a right angle within 2 degrees of it.
double rotation(const ItemGeometry& geometry, double startRotation, Point from, Point to,
                std::optional<double> snapStep);

/// Trims the box from the dragged side instead of scaling the picture: the uncropped content stays
/// where it was and at least `minVisible` of the source stays visible on each axis.
ItemLayout cropped(const ItemLayout& layout, const ItemGeometry& geometry, TransformHandle handle,
                   Point pointer, Size canvas, std::optional<Size> native, double minVisible);

/// Offsets in canvas points; nothing keeps the item on the canvas.
ItemLayout nudged(const ItemLayout& layout, double dx, double dy, Size canvas);

ItemLayout rotatedBy(const ItemLayout& layout, double degrees);

/// The largest box of the source's visible shape that fits the canvas, centred, unrotated; the whole
/// canvas in `fit` mode when the source's size is unknown. Needs a canvas with positive sides.
ItemLayout fitToCanvas(const ItemLayout& layout, Size canvas, std::optional<Size> native);

ItemLayout stretchToCanvas(const ItemLayout& layout);

/// Moves the box to the middle of the canvas; size and rotation stay.
ItemLayout centered(const ItemLayout& layout, Size canvas, std::optional<Size> native);

} // namespace divezuz::TransformMath
