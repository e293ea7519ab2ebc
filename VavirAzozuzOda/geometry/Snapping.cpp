/*
 * Finds, for each axis, the nearest target line within the threshold and shifts a box so that one
 * of its edges or centre lines lands on it. The target lists are built once from the canvas and
 * the other boxes, then handed to both the move and the resize. A move treats the axes
 * independently. A resize tries the vertical lines first and, when the aspect is kept and one of
 * them caught, derives the height from the new width rather than searching again.
 */
#include "VavirAzozuzOda/geometry/Snapping.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace divezuz::Snapping {

namespace {

struct Snap {
    double distance;
    Target target;
};

/// Ties go to the earlier candidate, and for one candidate to the earlier target.
std::optional<Snap> bestSnap(std::initializer_list<double> candidates, const std::vector<Target>& targets,
                             double threshold) {
    std::optional<Snap> best;
    for (double value : candidates) {
        for (const Target& target : targets) {
            // The sign is kept because the distance is also the shift to apply: a target at 0 and
            // an edge at 4 give −4, which moves the edge back onto the line.
            const double distance = target.value - value;
            // Written as a negated comparison so that a NaN distance is skipped too.
            if (!(std::abs(distance) <= threshold)) continue;
            if (!best || std::abs(distance) < std::abs(best->distance)) best = Snap{distance, target};
        }
    }
    return best;
}

// The canvas lines must go in before the item lines, since the search keeps the first of equally
// near targets.
void appendAxis(std::vector<Target>& list, double extent, const std::vector<Rect>& others, bool horizontal) {
    list.push_back({0, SnapGuide::Kind::canvasEdge});
    list.push_back({extent, SnapGuide::Kind::canvasEdge});
    list.push_back({extent / 2, SnapGuide::Kind::canvasCenter});
    for (const Rect& r : others) {
        list.push_back({horizontal ? r.minX() : r.minY(), SnapGuide::Kind::item});
        list.push_back({horizontal ? r.midX() : r.midY(), SnapGuide::Kind::item});
        list.push_back({horizontal ? r.maxX() : r.maxY(), SnapGuide::Kind::item});
    }
}

bool isOneOf(TransformHandle handle, std::initializer_list<TransformHandle> set) {
    return std::find(set.begin(), set.end(), handle) != set.end();
}

} // namespace

Targets::Targets(Size canvas, const std::vector<Rect>& others) {
    xs.reserve(3 + 3 * others.size());
    ys.reserve(3 + 3 * others.size());
    appendAxis(xs, canvas.width, others, true);
    appendAxis(ys, canvas.height, others, false);
}

// With a threshold of 6, a box from x = 4 to x = 104 on a 1920 wide canvas gets an x offset of −4
// and a guide at 0. An axis with nothing in range keeps offset 0 and adds no guide.
Result snapMove(const Rect& box, const Targets& targets, double threshold) {
    Result result;
    if (auto snap = bestSnap({box.minX(), box.midX(), box.maxX()}, targets.xs, threshold)) {
        result.offset.x = snap->distance;
        result.guides.push_back({SnapGuide::Axis::vertical, snap->target.value, snap->target.kind});
    }
    if (auto snap = bestSnap({box.minY(), box.midY(), box.maxY()}, targets.ys, threshold)) {
        result.offset.y = snap->distance;
        result.guides.push_back({SnapGuide::Axis::horizontal, snap->target.value, snap->target.kind});
    }
    return result;
}

ResizeResult snapResize(const ItemGeometry& geometry, TransformHandle handle, const Targets& targets,
                        double threshold, bool keepAspect, bool fromCenter) {
    using H = TransformHandle;
    // Whole turns such as 360 or −720 count as unrotated. At other angles the box's edges are not
    // parallel to the target lines.
    if (std::fmod(geometry.rotation, 360) != 0) return {geometry, {}};

    double x = geometry.rect.minX();
    double y = geometry.rect.minY();
    double w = geometry.rect.width();
    double h = geometry.rect.height();
    // Taken before any edge moves, so it is the shape to restore later. A zero height would divide
    // by zero, hence the 1.
    const double ratio = h > 0 ? w / h : 1;
    std::vector<SnapGuide> guides;

    // Once one edge snapped with the aspect kept, the other side follows it instead of snapping too.
    enum class Next { vertical, heightFollows, done };
    Next next = Next::vertical;

    if (handle == H::rotation) {
        next = Next::done;
    } else if (handle != H::top && handle != H::bottom) {
        const bool rightSide = isOneOf(handle, {H::topRight, H::right, H::bottomRight});
        bool snapped = false;
        if (auto snap = bestSnap({rightSide ? x + w : x}, targets.xs, threshold)) {
            const double m = snap->distance;
            guides.push_back({SnapGuide::Axis::vertical, snap->target.value, snap->target.kind});
            // The right edge moves by changing the width alone. From the centre, the left edge
            // makes the opposite move: x 100, width 200 and a line at 305 give x 95, width 210,
            // and the middle stays at 200.
            if (rightSide) {
                w += m;
                if (fromCenter) {
                    x -= m;
                    w += m;
                }
            } else {
                // Moving the left edge takes as much from the width as it adds to x, which holds
                // the right edge. From the centre the width loses the same amount again, so the
                // middle holds.
                x += m;
                w -= m;
                if (fromCenter) w -= m;
            }
            snapped = true;
        }
        // Corners go on to the horizontal lines when the aspect is free, or when it is kept but no
        // vertical line was near. Side handles stop here because they do not drag a horizontal
        // edge.
        if (snapped && keepAspect)
            next = Next::heightFollows;
        else if (handle == H::left || handle == H::right)
            next = Next::done;
    }

    if (next == Next::vertical) {
        const bool bottomSide = isOneOf(handle, {H::bottomLeft, H::bottom, H::bottomRight});
        if (auto snap = bestSnap({bottomSide ? y + h : y}, targets.ys, threshold)) {
            const double m = snap->distance;
            guides.push_back({SnapGuide::Axis::horizontal, snap->target.value, snap->target.kind});
            if (bottomSide) {
                h += m;
                if (fromCenter) {
                    y -= m;
                    h += m;
                }
            } else {
                y += m;
                h -= m;
                if (fromCenter) h -= m;
            }
            if (keepAspect) {
                // Middle and right edge are read before the width changes, because they are the
                // anchors. The left corners hold the right edge, and top and bottom handles widen
                // about the middle.
                const double midX = x + w / 2;
                const double maxX = x + w;
                w = ratio * h;
                if (handle == H::topLeft || handle == H::bottomLeft)
                    x = maxX - w;
                else if (handle == H::top || handle == H::bottom || fromCenter)
                    x = midX - w / 2;
            }
        }
    } else if (next == Next::heightFollows) {
        // A 200 × 100 box whose right side snapped to width 210 gets height 105, and y moves up by
        // 2.5 so that the middle stays level.
        const double midY = y + h / 2;
        const double maxY = y + h;
        h = w / ratio;
        if (handle == H::topLeft || handle == H::topRight)
            y = maxY - h;
        else if (handle == H::left || handle == H::right || fromCenter)
            y = midY - h / 2;
    }

    // Snapping can push an edge onto or past its opposite, so each side is held to at least one
    // point.
    return {{Rect{x, y, std::max(w, 1.0), std::max(h, 1.0)}, geometry.rotation}, std::move(guides)};
}

} // namespace divezuz::Snapping
