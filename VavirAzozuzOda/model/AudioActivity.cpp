/*
 * Collects the ids of audio sources by walking a scene's items and descending into nested scenes.
 * Both public functions share the one recursive walk: the first takes every item, the second skips
 * items that aren't shown and adds the global sources beforehand. Results gather in a set, so a
 * source reached by several routes counts once.
 */
#include "VavirAzozuzOda/model/AudioActivity.h"

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/ScenePath.h"

namespace divezuz::AudioActivity {

namespace {
constexpr double kVisibleOpacity = 0.001;

const StudioScene* firstScene(const SceneCollection& collection, const Uuid& id) {
    for (const auto& scene : collection.scenes)
        if (scene.id == id) return &scene;
    return nullptr;
}

// Being shown on one canvas is enough, so an item hidden in landscape but visible in vertical
// still counts.
bool isShown(const SceneItem& item) {
    for (CanvasID canvas : allCanvasIDs) {
        const ItemLayout layout = item.layout(canvas);
        if (layout.visible && layout.opacity > kVisibleOpacity) return true;
    }
    return false;
}

/// The path holds only the scenes on the way down: a scene in two branches is walked once per branch,
/// a scene containing itself is cut at its second appearance, as the compositor cuts it.
void walk(const SceneCollection& collection, const Uuid& sceneID, const ScenePath& from, bool shownOnly,
          std::set<Uuid>& result) {
    const auto path = from.entering(sceneID);
    if (!path) return;
    const StudioScene* scene = firstScene(collection, sceneID);
    if (!scene) return;
    for (const auto& item : scene->items) {
        // Skipping a hidden item also drops everything nested beneath it, whatever the visibility
        // of the inner items.
        if (shownOnly && !isShown(item)) continue;
        const SourceDescriptor* source = collection.source(item.sourceID);
        // An item whose source is missing from the collection is passed over, and the rest of the
        // scene is still walked.
        if (!source) continue;
        if (isSceneBacked(source->kind)) {
            if (auto nested = shownScene(*source)) walk(collection, *nested, *path, shownOnly, result);
        } else if (hasAudio(source->kind)) {
            result.insert(source->id);
        }
    }
}
} // namespace

std::set<Uuid> sources(const SceneCollection& collection, const std::optional<Uuid>& scene) {
    std::set<Uuid> result;
    if (scene) walk(collection, *scene, ScenePath(), false, result);
    return result;
}

std::set<Uuid> activeSources(const SceneCollection& collection, const std::optional<Uuid>& program) {
    std::set<Uuid> result;
    // Global sources go in before any scene is looked up, so they're reported even when there is
    // neither a program nor an active scene.
    for (const auto& source : collection.sources)
        if (isGlobalAudio(source.kind)) result.insert(source.id);
    std::optional<Uuid> start = program;
    if (!start)
        if (const StudioScene* active = collection.activeScene()) start = active->id;
    if (start) walk(collection, *start, ScenePath(), true, result);
    return result;
}

} // namespace divezuz::AudioActivity
