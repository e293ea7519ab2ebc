#include "VavirAzozuzOda/geometry/SceneGraph.h"

#include "VavirAzozuzOda/model/ScenePath.h"

#include <unordered_map>

namespace divezuz::SceneGraph {

std::unordered_set<Uuid> referencedScenes(const Uuid& from, const SceneCollection& collection) {
    // Where identifiers repeat, the first scene or source in stored order is the one that counts.
    std::unordered_map<Uuid, const StudioScene*> scenes;
    for (const auto& s : collection.scenes)
        scenes.emplace(s.id, &s);
    std::unordered_map<Uuid, const SourceDescriptor*> sources;
    for (const auto& s : collection.sources)
        sources.emplace(s.id, &s);

    std::unordered_set<Uuid> reached;
    // Unlike a walk of what is shown (`ScenePath`), no depth limit: a cycle must be refused however deep
    // it closes. An explicit stack, so that a deep nesting cannot exhaust the thread's stack.
    std::vector<Uuid> pending{from};
    while (!pending.empty()) {
        const Uuid current = pending.back();
        pending.pop_back();
        const auto scene = scenes.find(current);
        if (scene == scenes.end()) continue;
        for (const SceneItem& item : scene->second->items) {
            const auto source = sources.find(item.sourceID);
            if (source == sources.end()) continue;
            const auto shown = shownScene(*source->second);
            if (shown && reached.insert(*shown).second) pending.push_back(*shown);
        }
    }
    return reached;
}

bool wouldCreateCycle(const Uuid& adding, const Uuid& into, const SceneCollection& collection) {
    return adding == into || referencedScenes(adding, collection).contains(into);
}

std::vector<StudioScene> nestableScenes(const Uuid& into, const SceneCollection& collection) {
    std::vector<StudioScene> result;
    for (const StudioScene* s : collection.visibleScenes()) {
        if (s->id == into || referencedScenes(s->id, collection).contains(into)) continue;
        result.push_back(*s);
    }
    return result;
}

const StudioScene* scene(const Uuid& containingItem, const SceneCollection& collection) {
    for (const auto& s : collection.scenes)
        for (const auto& item : s.items)
            if (item.id == containingItem) return &s;
    return nullptr;
}

std::optional<GroupItemLocation> groupItem(const Uuid& groupSceneID, const SceneCollection& collection) {
    const SourceDescriptor* groupSource = nullptr;
    for (const auto& s : collection.sources) {
        if (s.kind == SourceKind::group && s.sceneID == groupSceneID) {
            groupSource = &s;
            break;
        }
    }
    if (!groupSource) return std::nullopt;
    for (const auto& s : collection.scenes)
        for (const auto& item : s.items)
            if (item.sourceID == groupSource->id) return GroupItemLocation{&s, &item};
    return std::nullopt;
}

} // namespace divezuz::SceneGraph
