#pragma once
/// One guide line the canvas editor draws while an item snaps to it.

#include <cstddef>
#include <functional>

namespace divezuz {

struct SnapGuide {
    /// A vertical line has a constant x, a horizontal line a constant y.
    enum class Axis { vertical, horizontal };
    enum class Kind { canvasEdge, canvasCenter, item };

    Axis axis = Axis::vertical;
    /// Canvas points.
    double position = 0;
    Kind kind = Kind::canvasEdge;

    friend bool operator==(const SnapGuide&, const SnapGuide&) = default;
};

} // namespace divezuz

template <> struct std::hash<divezuz::SnapGuide> {
    std::size_t operator()(const divezuz::SnapGuide& guide) const noexcept;
};
