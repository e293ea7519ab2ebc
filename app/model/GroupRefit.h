#pragma once
/// Keeping a group consistent after the layers inside it changed place: its bounds and the layout of
/// the layer that shows it, so that the children stay where they were on the canvas.

#include "VavirAzozuzOda/geometry/NativeSize.h"
#include "VavirAzozuzOda/geometry/SceneGrouping.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <cstddef>

namespace divezuz {

/// Refits the group whose content is the scene at `sceneIndex`, on one canvas; nothing when that
/// scene is no group or no layer shows it. Only that group: a group holding it stays as it is. A
/// canvas missing from `sizes` counts as 1920 × 1080.
void refitGroups(SceneCollection& collection, std::size_t sceneIndex, CanvasID canvas,
                 const CanvasSizes& sizes, const NativeSizeLookup& native);

} // namespace divezuz
