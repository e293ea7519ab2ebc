#pragma once
/// Which scenes a scene shows through nested-scene and group layers, and the lookups the editing
/// model needs to nest scenes without cycles and to find a group's layer.

#include "VavirAzozuzOda/model/SceneCollection.h"

#include <optional>
#include <unordered_set>
#include <vector>

namespace divezuz::SceneGraph {

/// Every scene reachable from `from` through nested-scene and group layers, at any depth. `from`
/// itself is in the set only when a cycle leads back to it.
std::unordered_set<Uuid> referencedScenes(const Uuid& from, const SceneCollection& collection);

/// Whether a layer showing `adding` inside `into` would make a scene show itself.
bool wouldCreateCycle(const Uuid& adding, const Uuid& into, const SceneCollection& collection);

/// The ordinary scenes that may be shown inside `into`, in stored order.
std::vector<StudioScene> nestableScenes(const Uuid& into, const SceneCollection& collection);

/// The first scene, group scenes included, that holds a layer with this identifier.
const StudioScene* scene(const Uuid& containingItem, const SceneCollection& collection);

struct GroupItemLocation {
    const StudioScene* parent = nullptr;
    const SceneItem* item = nullptr;
};

/// The layer that shows the group scene `groupSceneID`, and the scene that holds it.
std::optional<GroupItemLocation> groupItem(const Uuid& groupSceneID, const SceneCollection& collection);

} // namespace divezuz::SceneGraph
