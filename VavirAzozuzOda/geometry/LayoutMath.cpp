/*
 * Converts between stored fractions and canvas points: geometry multiplies by the canvas sides,
 * layout divides by them. For a `none` item with a known native size the scale, not the stored
 * width, sets the box, so layout also refreshes the scale to make both agree.
 */
#include "VavirAzozuzOda/geometry/LayoutMath.h"

#include "VavirAzozuzOda/geometry/TransformMath.h"

#include <algorithm>

namespace divezuz::LayoutMath {

double canvasDivisor(double side) {
    return side >= 1 ? side : 1;
}

ItemGeometry geometry(const ItemLayout& layout, Size canvas, std::optional<Size> native) {
    Size size{layout.width * canvas.width, layout.height * canvas.height};
    if (layout.fit == BoundsType::none && native && native->width > 0 && native->height > 0)
        size = {layout.crop.visibleWidth() * native->width * layout.scale,
                layout.crop.visibleHeight() * native->height * layout.scale};
    return {Rect{{layout.x * canvas.width, layout.y * canvas.height}, size}, layout.rotation};
}

double scaleForWidth(const ItemLayout& layout, double boxWidth, std::optional<Size> native) {
    if (layout.fit != BoundsType::none || !native || !(native->width > 0)) return layout.scale;
    // Inverse of the width in geometry: a source 1920 wide with half of it visible is 960 at scale
    // 1, so a box of 480 gives 0.5. The floor keeps the scale above zero.
    return std::max(boxWidth / (layout.crop.visibleWidth() * native->width), 0.001);
}

ItemLayout layout(const ItemLayout& layout, const ItemGeometry& geometry, Size canvas,
                  std::optional<Size> native) {
    const double w = canvasDivisor(canvas.width);
    const double h = canvasDivisor(canvas.height);
    ItemLayout result = layout;
    result.x = geometry.rect.minX() / w;
    result.y = geometry.rect.minY() / h;
    result.width = geometry.rect.width() / w;
    result.height = geometry.rect.height() / h;
    result.rotation = TransformMath::normalizedDegrees(geometry.rotation);
    result.scale = scaleForWidth(layout, geometry.rect.width(), native);
    return result;
}

} // namespace divezuz::LayoutMath
