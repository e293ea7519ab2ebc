/*
 * Computes the new box or layout for one edit and returns it, leaving the input untouched. Drags
 * on a rotated item first bring the pointer into the box's own unrotated frame, move plain edges
 * there, and then carry the result back to the canvas about the starting centre. Resize and
 * rotation work on canvas geometry, while crop and centring pass through LayoutMath to turn a box
 * into a stored layout. Nudge, fit and stretch write the layout's canvas fractions directly.
 */
#include "VavirAzozuzOda/geometry/TransformMath.h"

#include "VavirAzozuzOda/geometry/LayoutMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace divezuz::TransformMath {

namespace {

double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

/// The box of `size` whose centre is the centre of `local` turned about the starting centre: a
/// change made in the box's own frame lands where the user sees it on screen.
ItemGeometry backToCanvas(const ItemGeometry& start, const Rect& local) {
    const Point c = rotatedPoint({local.midX(), local.midY()}, start.center(), start.rotation);
    const double w = local.width();
    const double h = local.height();
    return {Rect{c.x - w / 2, c.y - h / 2, w, h}, start.rotation};
}

struct Edges {
    double minX, maxX, minY, maxY;
};

} // namespace

double normalizedDegrees(double value) {
    // The remainder keeps the sign of its input, so −90 stays −90 here and becomes 270 by the next
    // step.
    double r = std::fmod(value, 360);
    if (r < 0) r += 360;
    // A tiny negative angle rounds to about 360 after the addition, which would fall outside the
    // half-open range.
    if (std::abs(r - 360) <= 1e-9) return 0;
    return r + 0.0; // turns −0 into 0
}

ItemGeometry moved(const ItemGeometry& geometry, Point offset) {
    return {geometry.rect.offsetBy(offset.x, offset.y), geometry.rotation};
}

ItemGeometry resized(const ItemGeometry& geometry, TransformHandle handle, Point pointer,
                     const ResizeOptions& options, std::optional<double> lockedAspect) {
    if (handle == TransformHandle::rotation) return geometry;
    const Rect& start = geometry.rect;
    // In this frame the sides are parallel to the axes, so the pointer's x and y can be compared
    // with the edges directly even when the item is turned.
    const Point p = geometry.toLocal(pointer);
    const int h = xSign(handle);
    const int v = ySign(handle);
    const double midX = start.midX();
    const double midY = start.midY();
    Edges e{start.minX(), start.maxX(), start.minY(), start.maxY()};

    if (options.fromCenter) {
        const double m = options.minSize / 2;
        if (h != 0) {
            // Multiplying by the sign makes the distance positive on the dragged side. A pointer
            // that crosses the centre gives a negative value, and the minimum half size takes
            // over, so the box does not flip.
            const double half = std::max((p.x - midX) * h, m);
            e.minX = midX - half;
            e.maxX = midX + half;
        }
        if (v != 0) {
            const double half = std::max((p.y - midY) * v, m);
            e.minY = midY - half;
            e.maxY = midY + half;
        }
    } else {
        // The limit is measured from the opposite edge, which stays fixed. With that edge at 300
        // and a minimum of 10, a pointer at 350 leaves the left edge at 290.
        if (h < 0) e.minX = std::min(e.maxX - options.minSize, p.x);
        if (h > 0) e.maxX = std::max(e.minX + options.minSize, p.x);
        if (v < 0) e.minY = std::min(e.maxY - options.minSize, p.y);
        if (v > 0) e.maxY = std::max(e.minY + options.minSize, p.y);
    }

    double width = e.maxX - e.minX;
    double height = e.maxY - e.minY;
    const double startW = start.width();
    const double startH = start.height();
    // An explicit ratio wins over the starting shape. A start without area has no usable
    // proportions, so the edges stay as dragged.
    if ((options.keepAspect || lockedAspect) && startW > 0 && startH > 0) {
        const double ratio = lockedAspect ? *lockedAspect : startW / startH;
        // On a corner, the side that grew by the larger factor leads. Dragging 200 × 100 to 300 ×
        // 120 compares 1.5 with 1.2, so the width leads and the height becomes 150.
        const bool widthLeads = h != 0 && (v == 0 || width / startW >= height / startH);
        if (widthLeads)
            height = width / ratio;
        else
            width = height * ratio;
        if (options.fromCenter) {
            e.minX = midX - width / 2;
            e.minY = midY - height / 2;
        } else {
            // The derived size needs new edges. On a dragged axis the opposite edge is the anchor;
            // on an axis the handle does not touch, the box grows evenly about its middle.
            e.minX = h > 0 ? start.minX() : h < 0 ? start.maxX() - width : midX - width / 2;
            e.minY = v > 0 ? start.minY() : v < 0 ? start.maxY() - height : midY - height / 2;
        }
        e.maxX = e.minX + width;
        e.maxY = e.minY + height;
    }
    return backToCanvas(geometry, Rect{e.minX, e.minY, width, height});
}

double rotation(const ItemGeometry& geometry, double startRotation, Point from, Point to,
                std::optional<double> snapStep) {
    const Point c = geometry.center();
    // The difference may jump by a full turn where atan2 wraps: going from 170 to −170 degrees
    // gives −340, which normalizing turns into the intended 20.
    const double swept = degrees(std::atan2(to.y - c.y, to.x - c.x) - std::atan2(from.y - c.y, from.x - c.x));
    const double r = normalizedDegrees(startRotation + swept);
    // Rounding can reach 360, so the result is normalized again: with a step of 15, 353 rounds to
    // 360 and becomes 0.
    if (snapStep && *snapStep > 0) return normalizedDegrees(std::round(r / *snapStep) * *snapStep);
    const double rightAngle = std::round(r / 90) * 90;
    // 359 is within 2 degrees of 360 and becomes 0, while 88 is exactly 2 away from 90 and stays.
    return std::abs(r - rightAngle) < 2 ? normalizedDegrees(rightAngle) : r;
}

ItemLayout cropped(const ItemLayout& layout, const ItemGeometry& geometry, TransformHandle handle,
                   Point pointer, Size canvas, std::optional<Size> native, double minVisible) {
    if (handle == TransformHandle::rotation) return layout;
    const Point p = geometry.toLocal(pointer);
    Edges e{geometry.rect.minX(), geometry.rect.maxX(), geometry.rect.minY(), geometry.rect.maxY()};
    EdgeCrop crop = layout.crop;
    // The width the box would have with nothing cropped: a 300 point box showing 0.75 of its
    // source gives 400. It converts pointer distances into crop fractions, so the visible
    // fractions must not be zero.
    const double fullWidth = geometry.rect.width() / layout.crop.visibleWidth();
    const double fullHeight = geometry.rect.height() / layout.crop.visibleHeight();
    const auto clampCrop = [minVisible](double value, double opposite) {
        // Zero stops a drag from revealing more than the source has. The upper limit is applied
        // last and leaves the minimum visible part beside the opposite crop.
        return std::min(std::max(value, 0.0), 1 - opposite - minVisible);
    };

    const int h = xSign(handle);
    const int v = ySign(handle);
    if (h > 0) {
        // With a full width of 400, dragging the right edge 40 points inwards adds 0.1 to the
        // crop. The edge then moves by the clamped change rather than to the pointer, so the
        // picture keeps its scale when a limit is hit.
        crop.right = clampCrop(layout.crop.right + (e.maxX - p.x) / fullWidth, layout.crop.left);
        e.maxX -= fullWidth * (crop.right - layout.crop.right);
    } else if (h < 0) {
        crop.left = clampCrop(layout.crop.left + (p.x - e.minX) / fullWidth, layout.crop.right);
        e.minX += fullWidth * (crop.left - layout.crop.left);
    }
    if (v > 0) {
        crop.bottom = clampCrop(layout.crop.bottom + (e.maxY - p.y) / fullHeight, layout.crop.top);
        e.maxY -= fullHeight * (crop.bottom - layout.crop.bottom);
    } else if (v < 0) {
        crop.top = clampCrop(layout.crop.top + (p.y - e.minY) / fullHeight, layout.crop.bottom);
        e.minY += fullHeight * (crop.top - layout.crop.top);
    }

    const ItemGeometry box = backToCanvas(geometry, Rect{e.minX, e.minY, e.maxX - e.minX, e.maxY - e.minY});
    ItemLayout result = layout;
    // The new crop has to be in place before the conversion, which receives the layout together
    // with the trimmed box.
    result.crop = crop;
    result = LayoutMath::layout(result, box, canvas, native);
    return result;
}

ItemLayout nudged(const ItemLayout& layout, double dx, double dy, Size canvas) {
    ItemLayout result = layout;
    result.x += dx / LayoutMath::canvasDivisor(canvas.width);
    result.y += dy / LayoutMath::canvasDivisor(canvas.height);
    return result;
}

ItemLayout rotatedBy(const ItemLayout& layout, double degrees) {
    ItemLayout result = layout;
    result.rotation = normalizedDegrees(layout.rotation + degrees);
    return result;
}

ItemLayout fitToCanvas(const ItemLayout& layout, Size canvas, std::optional<Size> native) {
    ItemLayout result = layout;
    result.rotation = 0;
    // The negated comparisons also send a NaN size down this path, before anything is divided by
    // it.
    if (!native || !(native->width > 0) || !(native->height > 0)) {
        result.x = 0;
        result.y = 0;
        result.width = 1;
        result.height = 1;
        result.fit = BoundsType::fit;
        return result;
    }
    const Size visible{layout.crop.visibleWidth() * native->width,
                       layout.crop.visibleHeight() * native->height};
    // The smaller factor is the one at which both sides still fit. An uncropped 1000 × 1000 source
    // on 1920 × 1080 gets 1.08, so width 0.5625, height 1, x 0.21875 and y 0.
    const double k = std::min(canvas.width / visible.width, canvas.height / visible.height);
    result.width = visible.width * k / canvas.width;
    result.height = visible.height * k / canvas.height;
    result.x = (canvas.width - visible.width * k) / 2 / canvas.width;
    result.y = (canvas.height - visible.height * k) / 2 / canvas.height;
    // A layout without bounds also carries a scale, which has to agree with the box just written.
    if (layout.fit == BoundsType::none) result.scale = k;
    return result;
}

ItemLayout stretchToCanvas(const ItemLayout& layout) {
    ItemLayout result = layout;
    result.x = 0;
    result.y = 0;
    result.width = 1;
    result.height = 1;
    result.rotation = 0;
    // Only a layout without bounds changes mode; one that already has a bounds type keeps it, so
    // its picture may not fill the box.
    if (result.fit == BoundsType::none) result.fit = BoundsType::stretch;
    return result;
}

ItemLayout centered(const ItemLayout& layout, Size canvas, std::optional<Size> native) {
    const ItemGeometry current = LayoutMath::geometry(layout, canvas, native);
    const double w = current.rect.width();
    const double h = current.rect.height();
    const ItemGeometry middle{Rect{(canvas.width - w) / 2, (canvas.height - h) / 2, w, h}, current.rotation};
    return LayoutMath::layout(layout, middle, canvas, native);
}

} // namespace divezuz::TransformMath
