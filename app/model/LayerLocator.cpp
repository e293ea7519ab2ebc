/*
 * Finds which scene holds a layer by building a search order of scene indexes and scanning it.
 * locate starts that order with the editing scene, adds the groups groupsInside reports for it,
 * then appends the remaining scenes and returns the first hit. The collection is only read, and a
 * returned position is a pair of plain indexes, so it goes stale once scenes or items are
 * inserted, removed or reordered.
 */
#include "app/model/LayerLocator.h"

#include <algorithm>

namespace divezuz::LayerLocator {

std::vector<Uuid> groupsInside(const SceneCollection& collection, const Uuid& sceneID) {
    std::vector<Uuid> found;
    // An explicit work list: nesting depth is the user's, and a damaged document may loop.
    std::vector<Uuid> pending{sceneID};
    while (!pending.empty()) {
        const Uuid current = pending.back();
        pending.pop_back();
        const StudioScene* scene = collection.scene(current);
        if (!scene) continue;
        for (const SceneItem& item : scene->items) {
            const SourceDescriptor* source = collection.source(item.sourceID);
            if (!source || source->kind != SourceKind::group || !source->sceneID) continue;
            // The result doubles as the visited set, so groups that contain each other are
            // explored once and the loop ends. The starting scene is not in it at first, so a
            // group layer leading back there adds that scene's own ID.
            if (std::ranges::find(found, *source->sceneID) != found.end()) continue;
            found.push_back(*source->sceneID);
            pending.push_back(*source->sceneID);
        }
    }
    return found;
}

std::optional<LayerPosition> locate(const SceneCollection& collection,
                                    std::optional<std::size_t> editingSceneIndex, const Uuid& item) {
    const auto& scenes = collection.scenes;
    auto inScene = [&](std::size_t index) -> std::optional<LayerPosition> {
        const auto& items = scenes[index].items;
        auto it = std::ranges::find(items, item, &SceneItem::id);
        if (it == items.end()) return std::nullopt;
        return LayerPosition{index, static_cast<std::size_t>(it - items.begin())};
    };
    auto indexOf = [&](const Uuid& id) -> std::optional<std::size_t> {
        auto it = std::ranges::find(scenes, id, &StudioScene::id);
        if (it == scenes.end()) return std::nullopt;
        return static_cast<std::size_t>(it - scenes.begin());
    };

    std::vector<std::size_t> order;
    // An index past the end counts as no editing scene, which leaves plain stored order.
    if (editingSceneIndex && *editingSceneIndex < scenes.size()) {
        order.push_back(*editingSceneIndex);
        for (const Uuid& group : groupsInside(collection, scenes[*editingSceneIndex].id))
            if (auto index = indexOf(group)) order.push_back(*index);
    }
    // With four scenes, scene 2 edited and scene 0 shown in it as a group, the order becomes 2, 0,
    // 1, 3.
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (std::ranges::find(order, i) == order.end()) order.push_back(i);
    for (std::size_t index : order)
        if (auto found = inScene(index)) return found;
    return std::nullopt;
}

} // namespace divezuz::LayerLocator
