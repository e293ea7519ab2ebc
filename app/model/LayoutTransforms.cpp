/*
 * Builds layout edits as closures: each factory captures its parameters and returns a function
 * that computes a new layout from the one it is given. Nothing is changed until the caller runs
 * that function with the layer's layout, native size and canvas, so one edit can be applied to
 * several layers. The arithmetic is left to TransformMath and LayoutMath, except for the reset and
 * the change of bounds mode.
 */
#include "app/model/LayoutTransforms.h"

#include "VavirAzozuzOda/geometry/LayoutMath.h"
#include "VavirAzozuzOda/geometry/TransformMath.h"

#include <algorithm>

namespace divezuz::LayoutTransforms {

namespace {

LayoutTransform rotated(double degrees) {
    return [degrees](const ItemLayout& layout, std::optional<Size>, Size) {
        return TransformMath::rotatedBy(layout, degrees);
    };
}

} // namespace

LayoutTransform rotatedClockwise() {
    return rotated(90);
}

LayoutTransform rotatedCounterClockwise() {
    return rotated(-90);
}

LayoutTransform rotatedHalfTurn() {
    return rotated(180);
}

LayoutTransform fittedToCanvas() {
    return [](const ItemLayout& layout, std::optional<Size> native, Size canvas) {
        return TransformMath::fitToCanvas(layout, canvas, native);
    };
}

LayoutTransform stretchedToCanvas() {
    return [](const ItemLayout& layout, std::optional<Size>, Size) {
        return TransformMath::stretchToCanvas(layout);
    };
}

LayoutTransform centredOnCanvas() {
    return [](const ItemLayout& layout, std::optional<Size> native, Size canvas) {
        return TransformMath::centered(layout, canvas, native);
    };
}

// Starts from the full layout and copies back the two fields that survive, so a field added to
// ItemLayout is reset too unless it is copied here.
LayoutTransform transformReset() {
    return [](const ItemLayout& layout, std::optional<Size>, Size) {
        ItemLayout reset = ItemLayout::full();
        reset.opacity = layout.opacity;
        reset.visible = layout.visible;
        return reset;
    };
}

LayoutTransform nudged(double dx, double dy) {
    return [dx, dy](const ItemLayout& layout, std::optional<Size>, Size canvas) {
        return TransformMath::nudged(layout, dx, dy, canvas);
    };
}

LayoutTransform withBoundsMode(BoundsType mode) {
    return [mode](const ItemLayout& layout, std::optional<Size> native, Size canvas) {
        ItemLayout next = layout;
        next.fit = mode;
        if (mode != BoundsType::none) return next;
        // Without a known, positive native width there is nothing to divide by, so the layer's
        // present scale stays.
        if (native && native->width > 0) {
            // A crop that leaves (almost) nothing visible must not divide by zero.
            double visible = std::max(1 - layout.crop.left - layout.crop.right, 0.001);
            // On a 1920 wide canvas, a box of width 0.5 is 960 pixels; a 960 pixel source cropped
            // by 0.25 on both sides shows 480, so the scale becomes 2. The lower limit keeps a box
            // of no width from giving a scale of 0.
            next.scale = std::max(canvas.width * layout.width / (visible * native->width), 0.001);
        }
        // The geometry has to be taken after fit and scale are set, because it is worked out from
        // next.
        return LayoutMath::layout(next, LayoutMath::geometry(next, canvas, native), canvas, native);
    };
}

} // namespace divezuz::LayoutTransforms
