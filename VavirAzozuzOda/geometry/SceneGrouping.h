#pragma once
/// The two edits that turn layers of a scene into a group and a group back into layers, without
/// moving anything on either canvas.

#include "VavirAzozuzOda/geometry/NativeSize.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// A canvas missing from `canvasSizes` counts as 1920 × 1080.
using CanvasSizes = CanvasMap<Size>;

/// Moves the layers `itemIDs` of scene `sceneID` into a new group scene shown by one new group layer,
/// which takes the stacking place of the topmost of them. Identifiers of other scenes' layers are
/// ignored. Returns the group layer's identifier, or none when no layer was picked (then nothing
/// changes).
std::optional<Uuid> group(SceneCollection& collection, const std::vector<Uuid>& itemIDs, const Uuid& sceneID,
                          const std::string& name, const CanvasSizes& canvasSizes,
                          const NativeSizeLookup& native);

/// Replaces the group layer `groupItemID` of scene `sceneID` by the group's children, placed where
/// the group showed them, and removes the group scene and its source. Returns the children's
/// identifiers in order; empty when the layer is not a group layer (then nothing changes).
std::vector<Uuid> ungroup(SceneCollection& collection, const Uuid& groupItemID, const Uuid& sceneID,
                          const CanvasSizes& canvasSizes, const NativeSizeLookup& native);

} // namespace divezuz
