/*
 * Formats the numbers of a canvas drag as short text, places the plate that carries it and picks
 * the resize cursor for a turned handle. Each function depends on its arguments alone. The pixel
 * texts share one integer formatter, so a number that cannot be shown becomes a dash instead of
 * reaching an undefined cast.
 */
#include "app/editor/EditorReadouts.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace divezuz::editor::EditorReadouts {

namespace {

constexpr const char* unavailable = "—";

/// A whole number in the 64-bit range, as text; "—" for anything else.
std::string whole(double value) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return unavailable;
    return fmt::format("{}", static_cast<std::int64_t>(value));
}

// NaN and infinity pass through the rounding unchanged and end as the dash. The integer cast drops
// the sign of zero, so -0.4 shows 0.
std::string rounded(double value) {
    return whole(std::round(value));
}

} // namespace

std::string moveText(double x, double y) {
    return "X " + rounded(x) + "  Y " + rounded(y);
}

std::string resizeText(double width, double height) {
    return "W " + rounded(width) + "  H " + rounded(height);
}

std::string cropText(const EdgeCrop& crop, Size size) {
    return "Crop L " + whole(std::trunc(size.width * crop.left)) + " T " +
           whole(std::trunc(size.height * crop.top)) + " R " + whole(std::trunc(size.width * crop.right)) +
           " B " + whole(std::trunc(size.height * crop.bottom));
}

std::string rotateText(double degrees) {
    if (!std::isfinite(degrees)) return unavailable;
    return fmt::format("{:.1f}°", degrees);
}

Rect plate(double textWidth, Point view, Size bounds) {
    double w = std::ceil(textWidth) + 12;
    double x = view.x + 14;
    // A text 60 wide gives w = 72; at view.x 300 in a view 380 wide, 386 passes 376, so x becomes
    // 218 and the plate ends 10 points left of the pointer.
    if (view.x + 14 + w > bounds.width - 4) x = view.x - w - 10;
    double y = view.y + 14;
    if (view.y + 34 > bounds.height - 4) y = view.y - 30;
    // Clamping comes last and wins over the flip: in a very small view the plate may run past the
    // right or bottom edge.
    return {std::max(x, 4.0), std::max(y, 4.0), w, 20};
}

int resizeRing(TransformHandle handle, double rotation) {
    int ring = 0;
    switch (handle) {
    case TransformHandle::top:
        ring = 0;
        break;
    case TransformHandle::topRight:
        ring = 1;
        break;
    case TransformHandle::right:
        ring = 2;
        break;
    case TransformHandle::bottomRight:
        ring = 3;
        break;
    case TransformHandle::bottom:
        ring = 4;
        break;
    case TransformHandle::bottomLeft:
        ring = 5;
        break;
    case TransformHandle::left:
        ring = 6;
        break;
    case TransformHandle::topLeft:
        ring = 7;
        break;
    case TransformHandle::rotation:
        ring = 0;
        break;
    }
    if (!std::isfinite(rotation)) return ring;
    double r = std::fmod(rotation, 360);
    // fmod keeps the sign, so -45 becomes 315, which is seven steps: the top handle then shows
    // ring 7.
    if (r < 0) r += 360;
    long steps = std::abs(r - 360) < 1e-9 ? 0 : std::lround(r / 45);
    return static_cast<int>((ring + steps % 8) % 8);
}

} // namespace divezuz::editor::EditorReadouts
