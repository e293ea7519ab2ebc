#pragma once
/// The texts a canvas editor shows beside the pointer during a drag, where their plate goes, and the
/// frame-resize cursor of a handle on a turned layer.

#include "VavirAzozuzOda/geometry/TransformHandle.h"
#include "VavirAzozuzOda/model/EdgeCrop.h"
#include "platform/geometry/Geometry.h"

#include <string>

namespace divezuz::editor::EditorReadouts {

/// "X 12  Y -3": rounded half away from zero; a value that is not a finite whole number in range
/// shows "—".
std::string moveText(double x, double y);
std::string resizeText(double width, double height);
/// Edge crops in source pixels of a `size` source, truncated toward zero.
std::string cropText(const EdgeCrop& crop, Size size);
/// One decimal and a degree sign.
std::string rotateText(double degrees);

/// The plate of a `textWidth`-point text near `view` inside a view of `bounds`: right of and below the
/// pointer, flipped to the other side near the right and bottom edges, never closer than 4 points to
/// the left and top edges.
Rect plate(double textWidth, Point view, Size bounds);

/// The frame position (0 top, clockwise to 7 top-left) whose resize cursor a handle shows on a layer
/// turned by `rotation` degrees; a rotation that is not finite counts as none.
int resizeRing(TransformHandle handle, double rotation);

} // namespace divezuz::editor::EditorReadouts
