#pragma once
/// One layer of a scene: the source it shows and its placement on each canvas.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "platform/foundation/Uuid.h"

namespace divezuz {

struct SceneItem {
    Uuid id;
    Uuid sourceID;
    CanvasMap<ItemLayout> layouts;
    bool locked = false;

    SceneItem() = default;
    SceneItem(Uuid id, Uuid sourceID, const ItemLayout& landscape, const ItemLayout& vertical)
        : id(id),
          sourceID(sourceID), layouts{{CanvasID::landscape, landscape}, {CanvasID::vertical, vertical}} {}

    /// The full-canvas layout when the canvas has no entry.
    ItemLayout layout(CanvasID canvas) const {
        auto it = layouts.find(canvas);
        return it == layouts.end() ? ItemLayout::full() : it->second;
    }

    friend bool operator==(const SceneItem&, const SceneItem&) = default;
};

} // namespace divezuz
