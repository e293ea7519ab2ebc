#pragma once
/// The document the user edits: sources, scenes and groups, program and preview scene, transitions.

#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/model/StudioScene.h"
#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "platform/foundation/Uuid.h"

#include <optional>
#include <vector>

namespace divezuz {

struct SceneCollection {
    std::vector<SourceDescriptor> sources;
    /// Ordinary scenes in the order the user sees them, and group containers.
    std::vector<StudioScene> scenes;
    /// The program scene.
    std::optional<Uuid> activeSceneID;
    std::optional<Uuid> previewSceneID;
    TransitionSettings transitions;

    /// References are not validated: lookups resolve what they can and give no value otherwise.
    const SourceDescriptor* source(const Uuid& id) const;
    /// An ordinary scene is preferred over a group with the same id.
    const StudioScene* scene(const std::optional<Uuid>& id) const;
    std::vector<const StudioScene*> visibleScenes() const;
    /// The scene of `activeSceneID`, else the first ordinary scene.
    const StudioScene* activeScene() const;
    /// The scene of `previewSceneID`, else the active scene.
    const StudioScene* previewScene() const;

    /// Puts an empty "Scene 1" in front when there is no ordinary scene, so a damaged document
    /// always opens with something to show.
    void repair();

    /// The built-in collection of new documents: a test pattern, a marker and a title in scene
    /// "Test", with fresh identifiers on every call.
    static SceneCollection testSignal(bool avSync);

    friend bool operator==(const SceneCollection&, const SceneCollection&) = default;
};

} // namespace divezuz
