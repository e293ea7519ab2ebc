#pragma once
/// Conversion between an item's stored layout (fractions of the canvas) and its box in canvas points.

#include "VavirAzozuzOda/geometry/ItemGeometry.h"
#include "VavirAzozuzOda/model/ItemLayout.h"

#include <optional>

namespace divezuz::LayoutMath {

/// A canvas side below one point (or not a number) counts as one, so going back from points to
/// fractions never divides by zero.
double canvasDivisor(double side);

/// A `none` item with a known native size is drawn at its cropped native size times its scale; every
/// other item fills its stored box.
ItemGeometry geometry(const ItemLayout& layout, Size canvas, std::optional<Size> native);

/// The layout that places `geometry`, keeping every field a box does not describe from `layout`.
ItemLayout layout(const ItemLayout& layout, const ItemGeometry& geometry, Size canvas,
                  std::optional<Size> native);

/// The scale at which a `none` item's cropped source is `boxWidth` points wide; `current` when the
/// layout does not keep its source's size or the source's width is unknown.
double scaleForWidth(const ItemLayout& layout, double boxWidth, std::optional<Size> native);

} // namespace divezuz::LayoutMath
