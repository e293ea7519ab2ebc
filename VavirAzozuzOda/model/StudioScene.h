#pragma once
/// A scene of the collection, or a group container shown through a group source in its parent.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/NormRect.h"
#include "VavirAzozuzOda/model/SceneItem.h"
#include "platform/foundation/Uuid.h"

#include <string>
#include <vector>

namespace divezuz {

struct StudioScene {
    Uuid id;
    std::string name;
    /// Stacking order: the first item is drawn first, at the bottom.
    std::vector<SceneItem> items;
    bool isGroup = false;
    /// For a group, the rectangle it occupies on each canvas; empty for ordinary scenes.
    CanvasMap<NormRect> groupBounds;

    /// The whole canvas when the canvas has no entry.
    NormRect bounds(CanvasID canvas) const {
        auto it = groupBounds.find(canvas);
        return it == groupBounds.end() ? NormRect::full() : it->second;
    }

    friend bool operator==(const StudioScene&, const StudioScene&) = default;
};

} // namespace divezuz
