/*
 * Deletes group scenes and sources that nothing refers to any more. Each removal can orphan
 * something else, so pruning repeats until a full round removes nothing; removeScene first
 * detaches a scene and then relies on that pruning.
 */
#include "app/model/CollectionPruning.h"

#include <unordered_set>

namespace divezuz {

// Example: group A, which contains group B, loses its last layer. Round one drops A's source,
// round two A's scene and B's source, round three B's scene and the sources only it used, and
// round four finds nothing and returns.
void pruneCollection(SceneCollection& collection) {
    for (;;) {
        std::unordered_set<Uuid> shownGroups;
        for (const SourceDescriptor& source : collection.sources)
            if (source.kind == SourceKind::group && source.sceneID) shownGroups.insert(*source.sceneID);
        auto scenesRemoved = std::erase_if(collection.scenes, [&](const StudioScene& scene) {
            return scene.isGroup && !shownGroups.contains(scene.id);
        });

        // Collected after the group scenes went, so layers inside a removed group no longer keep
        // their sources.
        std::unordered_set<Uuid> used;
        for (const StudioScene& scene : collection.scenes)
            for (const SceneItem& item : scene.items)
                used.insert(item.sourceID);
        auto sourcesRemoved = std::erase_if(collection.sources, [&](const SourceDescriptor& source) {
            return !isGlobalAudio(source.kind) && !used.contains(source.id);
        });
        if (scenesRemoved == 0 && sourcesRemoved == 0) return;
    }
}

void removeScene(SceneCollection& collection, const Uuid& sceneID) {
    std::erase_if(collection.scenes, [&](const StudioScene& scene) { return scene.id == sceneID; });
    // Sources that show the removed scene. Their layers must go before pruning, which keeps any
    // source a layer still uses.
    std::unordered_set<Uuid> showing;
    for (const SourceDescriptor& source : collection.sources)
        if (source.kind == SourceKind::scene && source.sceneID == sceneID) showing.insert(source.id);
    for (StudioScene& scene : collection.scenes)
        std::erase_if(scene.items, [&](const SceneItem& item) { return showing.contains(item.sourceID); });
    pruneCollection(collection);
}

} // namespace divezuz
