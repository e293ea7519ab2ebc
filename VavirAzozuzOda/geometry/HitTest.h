#pragma once
/// Resolving a click to the topmost item under the pointer, and a press near a selected item to one of
/// its handles.

#include "VavirAzozuzOda/geometry/ItemGeometry.h"
#include "VavirAzozuzOda/geometry/NativeSize.h"
#include "VavirAzozuzOda/geometry/TransformHandle.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneItem.h"

#include <optional>
#include <vector>

namespace divezuz::HitTest {

/// `items` are in drawing order, so the last one is on top. Hidden items are passed through; locked
/// ones are hit so that they can still be selected.
std::optional<Uuid> topmost(Point point, const std::vector<SceneItem>& items, CanvasID canvas,
                            Size canvasSize, const NativeSizeLookup& native);

/// The rotation knob wins over a corner it overlaps, and corners win over edge midpoints.
std::optional<TransformHandle> handle(Point point, const ItemGeometry& geometry, double radius,
                                      double knobOffset);

} // namespace divezuz::HitTest
