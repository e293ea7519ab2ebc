/*
 * Copies a scene with fresh identifiers and places it right after the original. Ordinary sources
 * stay shared between both scenes, while each group layer gets its own group scene and its own
 * source. New groups are held back until the loop is done, so pointers into the scene list stay
 * good during it.
 */
#include "app/model/SceneDuplication.h"

#include "app/model/SceneNaming.h"

#include <algorithm>

namespace divezuz {

std::optional<Uuid> duplicateScene(SceneCollection& collection, const Uuid& sceneID) {
    auto original = std::ranges::find(collection.scenes, sceneID, &StudioScene::id);
    // An unknown scene or a group yields nothing and leaves the collection unchanged.
    if (original == collection.scenes.end() || original->isGroup) return std::nullopt;

    StudioScene copy;
    copy.id = Uuid::random();
    copy.name = uniqueSceneName(collection, original->name + " copy");
    const std::vector<SceneItem> items = original->items;
    std::vector<StudioScene> newGroups;
    for (const SceneItem& item : items) {
        SceneItem layer = item;
        layer.id = Uuid::random();
        // Looked up anew for each layer, since appending a source below can move the stored ones.
        const SourceDescriptor* source = collection.source(item.sourceID);
        const StudioScene* group = nullptr;
        if (source && source->kind == SourceKind::group && source->sceneID) {
            auto found = std::ranges::find_if(collection.scenes, [&](const StudioScene& s) {
                return s.isGroup && s.id == *source->sceneID;
            });
            if (found != collection.scenes.end()) group = &*found;
        }
        if (group) {
            StudioScene groupCopy = *group;
            groupCopy.id = Uuid::random();
            // Only the children's own identifiers change; they keep their sources, so a group
            // nested in this one stays shared.
            for (SceneItem& child : groupCopy.items)
                child.id = Uuid::random();
            SourceDescriptor sourceCopy = *source;
            sourceCopy.id = Uuid::random();
            sourceCopy.sceneID = groupCopy.id;
            // Ties the chain together: the layer names the new source, which names the new group.
            // A layer whose group is not found keeps the original source.
            layer.sourceID = sourceCopy.id;
            newGroups.push_back(std::move(groupCopy));
            collection.sources.push_back(std::move(sourceCopy));
        }
        copy.items.push_back(std::move(layer));
    }

    const Uuid id = copy.id;
    // Appending sources above left the scenes alone, so the original is found again by identifier.
    auto at = std::ranges::find(collection.scenes, sceneID, &StudioScene::id);
    // Duplicating A in [A, B] gives [A, A copy, B], followed by the copied groups.
    collection.scenes.insert(at + 1, std::move(copy));
    for (StudioScene& group : newGroups)
        collection.scenes.push_back(std::move(group));
    return id;
}

} // namespace divezuz
