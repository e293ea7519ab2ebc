#pragma once
/// Where a layer sits in a collection, looked up the way the editors expect: the scene being edited
/// and the groups inside it before every other scene.

#include "VavirAzozuzOda/model/SceneCollection.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace divezuz {

/// A scene's index in the collection's `scenes` and the layer's index in its `items`.
struct LayerPosition {
    std::size_t scene = 0;
    std::size_t item = 0;
    friend bool operator==(const LayerPosition&, const LayerPosition&) = default;
};

namespace LayerLocator {

/// The group scenes shown inside `sceneID` at any depth, depth first: each scene's group layers in
/// stacking order, the last group found explored first. Nested-scene layers are not followed.
std::vector<Uuid> groupsInside(const SceneCollection& collection, const Uuid& sceneID);

/// The first scene holding the layer, searching the editing scene, then the groups inside it, then
/// every other scene in stored order.
std::optional<LayerPosition> locate(const SceneCollection& collection,
                                    std::optional<std::size_t> editingSceneIndex, const Uuid& item);

} // namespace LayerLocator
} // namespace divezuz
