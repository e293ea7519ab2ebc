#pragma once
/// Draws one item's (already filtered) picture as a layer of a canvas: cropped, fitted, clipped to
/// its box, with rounded corners, opacity and rotation, bounded by the canvas.

#include "VavirAzozuzOda/model/ItemLayout.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Image.h"

#include <optional>

namespace divezuz {

/// `picture` has its extent starting at (0, 0) and `pictureSize` pixels. Nothing when no part of
/// the item is visible.
std::optional<Image> placeItem(const Image& picture, const ItemLayout& layout, Size pictureSize, Size canvas);

} // namespace divezuz
