#pragma once
/// The layout edits the menus and the canvas editor hand to the model, each a function of a layer's
/// layout, its source's native size and the canvas size in pixels.

#include "VavirAzozuzOda/model/BoundsType.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "platform/geometry/Geometry.h"

#include <functional>
#include <optional>

namespace divezuz {

using LayoutTransform =
    std::function<ItemLayout(const ItemLayout& layout, std::optional<Size> native, Size canvas)>;

namespace LayoutTransforms {

LayoutTransform rotatedClockwise();
LayoutTransform rotatedCounterClockwise();
LayoutTransform rotatedHalfTurn();
LayoutTransform fittedToCanvas();
LayoutTransform stretchedToCanvas();
LayoutTransform centredOnCanvas();
/// The whole canvas again; opacity and visibility stay the layer's.
LayoutTransform transformReset();
/// Offsets in canvas pixels.
LayoutTransform nudged(double dx, double dy);
/// Only the fit changes, except for `none`: the source then keeps its native proportions at the
/// scale that makes its visible part as wide as the box is now.
LayoutTransform withBoundsMode(BoundsType mode);

} // namespace LayoutTransforms
} // namespace divezuz
