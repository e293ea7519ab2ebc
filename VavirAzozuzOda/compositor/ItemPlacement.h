#pragma once
/// Turns an item's layout, its picture's pixel size and the canvas size into the crop, fit, clip and
/// rotation with which the item is drawn (pixel coordinates, origin lower left, y upwards).

#include "VavirAzozuzOda/model/ItemLayout.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"

// The same namespace as the layout conversions in geometry/LayoutMath.h, so both can be seen together.
namespace divezuz::LayoutMath {

/// Where and how one item is drawn on the canvas.
struct Placement {
    Rect crop;                 ///< part of the picture used, in picture pixels
    AffineTransform transform; ///< picture pixels → canvas pixels (scale, then translation)
    Rect clip;                 ///< canvas area the transformed picture is cut to; empty: not drawn
    AffineTransform rotation;  ///< about the centre of `box`, after clipping; identity when none
    Rect box;                  ///< the item's frame on the canvas
    friend bool operator==(const Placement&, const Placement&) = default;
};

/// A pure function; never fails.
Placement placement(Size source, const ItemLayout& layout, Size canvas);

} // namespace divezuz::LayoutMath
