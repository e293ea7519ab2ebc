#pragma once
/// The mathematics of groups: the bounds of a set of layers, where a group item shows its content,
/// and how a child's layout maps into the parent when a group changes or dissolves.

#include "VavirAzozuzOda/geometry/NativeSize.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "VavirAzozuzOda/model/NormRect.h"
#include "VavirAzozuzOda/model/SceneItem.h"
#include "VavirAzozuzOda/model/StudioScene.h"
#include "platform/geometry/AffineTransform.h"

#include <optional>
#include <vector>

namespace divezuz::GroupMath {

/// The union of the visible items' rotated boxes in normalised canvas units; none when nothing
/// visible covers any area.
std::optional<NormRect> bounds(const std::vector<SceneItem>& items, CanvasID canvas, Size canvasSize,
                               const NativeSizeLookup& native);

/// Maps the group's content, in canvas pixels, to where the group item shows it on the canvas.
AffineTransform contentToCanvas(const NormRect& bounds, const ItemLayout& item, Size canvasSize);

/// A child's layout as it looks once `transform` has been applied to it. A transform that scales
/// the axes differently under rotation cannot be kept exactly; the box keeps its own axes.
ItemLayout childToParent(const ItemLayout& layout, const AffineTransform& transform, Size canvasSize,
                         std::optional<Size> native);

struct Refit {
    /// The group scene's new content rectangle on the canvas.
    NormRect bounds;
    /// The group item's new layout on the canvas.
    ItemLayout item;
};

/// After the children of `group` changed, the bounds and group item layout that keep them where they
/// are on the canvas; none when the bounds did not change.
std::optional<Refit> refit(const StudioScene& group, const ItemLayout& item, CanvasID canvas, Size canvasSize,
                           const NativeSizeLookup& native);

} // namespace divezuz::GroupMath
