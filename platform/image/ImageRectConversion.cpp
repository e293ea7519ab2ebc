#include "platform/image/ImageRectConversion.h"

#include <cmath>
#include <limits>

namespace divezuz::image_detail {

Box toBox(const Rect& rect) {
    if (rect.isNull()) return {};
    if (rect.isInfinite()) return Box::infinite();
    Box b{rect.minX(), rect.minY(), rect.maxX(), rect.maxY()};
    return b.isEmpty() ? Box{} : b;
}

Rect toRect(const Box& box) {
    if (box.isEmpty()) return Rect::null();
    if (!box.isFinite()) {
        // Half-infinite extents are rare (transformed clamps); report them as fully infinite.
        return Rect::infinite();
    }
    return Rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
}

} // namespace divezuz::image_detail
