#include "app/model/GroupRefit.h"

#include "VavirAzozuzOda/geometry/GroupMath.h"
#include "VavirAzozuzOda/geometry/SceneGraph.h"

#include <algorithm>

namespace divezuz {

void refitGroups(SceneCollection& collection, std::size_t sceneIndex, CanvasID canvas,
                 const CanvasSizes& sizes, const NativeSizeLookup& native) {
    if (sceneIndex >= collection.scenes.size() || !collection.scenes[sceneIndex].isGroup) return;
    StudioScene& group = collection.scenes[sceneIndex];
    auto location = SceneGraph::groupItem(group.id, collection);
    if (!location) return;
    auto parent = std::ranges::find(collection.scenes, location->parent->id, &StudioScene::id);
    if (parent == collection.scenes.end()) return;
    auto item = std::ranges::find(parent->items, location->item->id, &SceneItem::id);
    if (item == parent->items.end()) return;

    auto size = sizes.find(canvas);
    const Size canvasSize = size != sizes.end() ? size->second : Size{1920, 1080};
    auto refit = GroupMath::refit(group, item->layout(canvas), canvas, canvasSize, native);
    if (!refit) return;
    group.groupBounds[canvas] = refit->bounds;
    item->layouts[canvas] = refit->item;
}

} // namespace divezuz
