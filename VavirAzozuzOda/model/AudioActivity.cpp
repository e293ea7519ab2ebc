#include "VavirAzozuzOda/model/AudioActivity.h"

#include "VavirAzozuzOda/model/CanvasID.h"

namespace divezuz::AudioActivity {

namespace {
/// A scene reached at this level is not entered.
constexpr int kDeepestLevel = 8;
constexpr double kVisibleOpacity = 0.001;

const StudioScene* firstScene(const SceneCollection& collection, const Uuid& id) {
    for (const auto& scene : collection.scenes)
        if (scene.id == id) return &scene;
    return nullptr;
}

bool isShown(const SceneItem& item) {
    for (CanvasID canvas : allCanvasIDs) {
        const ItemLayout layout = item.layout(canvas);
        if (layout.visible && layout.opacity > kVisibleOpacity) return true;
    }
    return false;
}

/// The path set holds only the scenes on the current path: a scene in two branches is walked once per
/// branch, a scene containing itself is cut at its second appearance.
void walk(const SceneCollection& collection, const Uuid& sceneID, int level, bool shownOnly,
          std::set<Uuid>& path, std::set<Uuid>& result) {
    if (level >= kDeepestLevel || path.contains(sceneID)) return;
    const StudioScene* scene = firstScene(collection, sceneID);
    if (!scene) return;
    path.insert(sceneID);
    for (const auto& item : scene->items) {
        if (shownOnly && !isShown(item)) continue;
        const SourceDescriptor* source = collection.source(item.sourceID);
        if (!source) continue;
        if (isSceneBacked(source->kind)) {
            if (source->sceneID) walk(collection, *source->sceneID, level + 1, shownOnly, path, result);
        } else if (hasAudio(source->kind)) {
            result.insert(source->id);
        }
    }
    path.erase(sceneID);
}
} // namespace

std::set<Uuid> sources(const SceneCollection& collection, const std::optional<Uuid>& scene) {
    std::set<Uuid> result, path;
    if (scene) walk(collection, *scene, 0, false, path, result);
    return result;
}

std::set<Uuid> activeSources(const SceneCollection& collection, const std::optional<Uuid>& program) {
    std::set<Uuid> result, path;
    for (const auto& source : collection.sources)
        if (isGlobalAudio(source.kind)) result.insert(source.id);
    std::optional<Uuid> start = program;
    if (!start)
        if (const StudioScene* active = collection.activeScene()) start = active->id;
    if (start) walk(collection, *start, 0, true, path, result);
    return result;
}

} // namespace divezuz::AudioActivity
