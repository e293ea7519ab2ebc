#pragma once
/// The shapes a canvas editor draws over its preview, in view points: outlines, handles, the
/// rotation knob, snap guides and the readout of a drag.

#include "platform/geometry/Geometry.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace divezuz::editor {

using Outline = std::array<Point, 4>;
using Segment = std::pair<Point, Point>;

struct EditorOverlay {
    /// The primary layer when it is visible on this canvas.
    std::vector<Outline> outline;
    /// The other selected layers, and a hidden primary; drawn dashed.
    std::vector<Outline> secondary;
    std::vector<Outline> hover;
    /// 7 × 7 squares centred on the handles.
    std::vector<Rect> handles;
    /// The stem from the box to the knob; the knob is a circle of diameter 9 at its end.
    std::optional<Segment> knob;
    std::vector<Segment> guides;

    friend bool operator==(const EditorOverlay&, const EditorOverlay&) = default;
};

/// The measurement text of a drag and the canvas point it follows.
struct EditorReadout {
    std::string text;
    Point at;

    friend bool operator==(const EditorReadout&, const EditorReadout&) = default;
};

} // namespace divezuz::editor
