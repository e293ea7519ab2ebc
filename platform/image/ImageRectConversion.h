#pragma once
/// Between the public rectangles (null and infinite values as CoreGraphics has them) and the
/// renderers' extents with true infinities.

#include "platform/geometry/Geometry.h"
#include "platform/image/ImageRecipe.h"

namespace divezuz::image_detail {

Box toBox(const Rect& rect);
Rect toRect(const Box& box);

} // namespace divezuz::image_detail
