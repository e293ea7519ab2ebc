/*
 * Measures a set of layers, maps a group's content onto the canvas and rewrites layouts when that
 * mapping is applied or the content changes. Boxes are computed in canvas pixels through
 * LayoutMath and stored again as fractions of the canvas. Both childToParent and refit read the
 * axis scales out of an affine transform such as contentToCanvas builds, so the order of its steps
 * decides their results too.
 */
#include "VavirAzozuzOda/geometry/GroupMath.h"

#include "VavirAzozuzOda/geometry/LayoutMath.h"
#include "VavirAzozuzOda/geometry/TransformMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace divezuz::GroupMath {

namespace {

/// The box of `size` around `center`, back in normalised canvas units.
void placeBox(ItemLayout& layout, Point center, Size size, Size canvasSize) {
    const double w = LayoutMath::canvasDivisor(canvasSize.width);
    const double h = LayoutMath::canvasDivisor(canvasSize.height);
    layout.x = (center.x - size.width / 2) / w;
    layout.y = (center.y - size.height / 2) / h;
    layout.width = size.width / w;
    layout.height = size.height / h;
}

double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

} // namespace

std::optional<NormRect> bounds(const std::vector<SceneItem>& items, CanvasID canvas, Size canvasSize,
                               const NativeSizeLookup& native) {
    // Starting from the null rectangle keeps the canvas origin out of the union.
    Rect united = Rect::null();
    for (const SceneItem& item : items) {
        const ItemLayout layout = item.layout(canvas);
        if (!layout.visible) continue;
        united = united.unionWith(
            LayoutMath::geometry(layout, canvasSize, nativeSize(native, item.sourceID)).boundingBox());
    }
    // The negated comparisons also refuse a NaN width or height.
    if (united.isNull() || !(united.width() > 0) || !(united.height() > 0)) return std::nullopt;
    return NormRect{united.minX() / canvasSize.width, united.minY() / canvasSize.height,
                    united.width() / canvasSize.width, united.height() / canvasSize.height};
}

AffineTransform contentToCanvas(const NormRect& bounds, const ItemLayout& item, Size canvasSize) {
    const Rect content{bounds.x * canvasSize.width, bounds.y * canvasSize.height,
                       std::max(bounds.width * canvasSize.width, 1.0),
                       std::max(bounds.height * canvasSize.height, 1.0)};
    // The content's pixel size serves as the native size of a `none` group item: uncropped content
    // 960 wide at scale 0.5 gives a box 480 wide, so sx is 0.5.
    const ItemGeometry shown = LayoutMath::geometry(item, canvasSize, content.size);
    const double sx = shown.rect.width() / content.width();
    const double sy = shown.rect.height() / content.height();
    // The steps apply from left to right: content centre to the origin, scale, turn, then out to
    // the item's centre. Scaling or turning before the first step would swing the content away
    // from that centre.
    return AffineTransform::translation(-content.midX(), -content.midY())
        .concatenating(AffineTransform::scale(sx, sy))
        .concatenating(AffineTransform::rotation(shown.rotation * std::numbers::pi / 180))
        .concatenating(AffineTransform::translation(shown.rect.midX(), shown.rect.midY()));
}

ItemLayout childToParent(const ItemLayout& layout, const AffineTransform& transform, Size canvasSize,
                         std::optional<Size> native) {
    const ItemGeometry child = LayoutMath::geometry(layout, canvasSize, native);
    const Point center = child.center().applying(transform);
    // (a, b) is where the x unit vector lands and (c, d) the y unit vector, so their lengths are
    // the axis scales. Scale 2 with a 90 degree turn gives a = 0 and b = 2: the width doubles and
    // atan2 yields 90 degrees.
    const Size size{std::hypot(transform.a, transform.b) * child.rect.width(),
                    std::hypot(transform.c, transform.d) * child.rect.height()};
    ItemLayout result = layout;
    placeBox(result, center, size, canvasSize);
    result.scale = LayoutMath::scaleForWidth(layout, size.width, native);
    result.rotation =
        TransformMath::normalizedDegrees(child.rotation + degrees(std::atan2(transform.b, transform.a)));
    return result;
}

std::optional<Refit> refit(const StudioScene& group, const ItemLayout& item, CanvasID canvas, Size canvasSize,
                           const NativeSizeLookup& native) {
    const NormRect old = group.bounds(canvas);
    const auto fresh = bounds(group.items, canvas, canvasSize, native);
    if (!fresh || *fresh == old) return std::nullopt;

    // Built from the old bounds, because that is the mapping under which the children are on
    // screen now; sending the new content rectangle through it keeps them in place.
    const AffineTransform t = contentToCanvas(old, item, canvasSize);
    const Rect content{fresh->x * canvasSize.width, fresh->y * canvasSize.height,
                       fresh->width * canvasSize.width, fresh->height * canvasSize.height};
    const Point center = Point{content.midX(), content.midY()}.applying(t);
    const Size size{std::hypot(t.a, t.b) * content.width(), std::hypot(t.c, t.d) * content.height()};

    ItemLayout result = item;
    placeBox(result, center, size, canvasSize);
    result.rotation = TransformMath::normalizedDegrees(item.rotation);
    if (item.fit == BoundsType::none && content.width() > 0)
        result.scale = std::max(size.width / (content.width() * item.crop.visibleWidth()), 0.001);
    return Refit{*fresh, result};
}

} // namespace divezuz::GroupMath
