/*
 * Looks up sources and scenes by id, repairs a collection that has no ordinary scene and builds
 * the test collection. Lookups are linear scans that return pointers into the collection's own
 * vectors, so a pointer must not be kept across a change to `sources` or `scenes`. The preview
 * lookup falls back to the active one, which falls back to the first ordinary scene, so null
 * remains possible until `repair` has run.
 */
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <algorithm>

namespace divezuz {

const SourceDescriptor* SceneCollection::source(const Uuid& id) const {
    auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == id; });
    return it == sources.end() ? nullptr : &*it;
}

const StudioScene* SceneCollection::scene(const std::optional<Uuid>& id) const {
    if (!id) return nullptr;
    const StudioScene* group = nullptr;
    for (const auto& s : scenes) {
        if (s.id != *id) continue;
        if (!s.isGroup) return &s;
        // Only remembered, as an ordinary scene with the same id may still follow; among several
        // groups the first wins.
        if (!group) group = &s;
    }
    return group;
}

std::vector<const StudioScene*> SceneCollection::visibleScenes() const {
    std::vector<const StudioScene*> visible;
    for (const auto& s : scenes)
        if (!s.isGroup) visible.push_back(&s);
    return visible;
}

const StudioScene* SceneCollection::activeScene() const {
    if (const auto* s = scene(activeSceneID)) return s;
    auto it = std::find_if(scenes.begin(), scenes.end(), [](const auto& s) { return !s.isGroup; });
    return it == scenes.end() ? nullptr : &*it;
}

const StudioScene* SceneCollection::previewScene() const {
    if (const auto* s = scene(previewSceneID)) return s;
    return activeScene();
}

// Leaves the scene ids alone: an `activeSceneID` that matches nothing then falls through to the
// inserted scene, while one that names a group still resolves to that group.
void SceneCollection::repair() {
    if (std::any_of(scenes.begin(), scenes.end(), [](const auto& s) { return !s.isGroup; })) return;
    scenes.insert(scenes.begin(), StudioScene{Uuid::random(), "Scene 1", {}, false, {}});
}

SceneCollection SceneCollection::testSignal(bool avSync) {
    SourceDescriptor pattern(Uuid::random(), "Test signal", SourceKind::testPattern);
    pattern.avSync = avSync;
    SourceDescriptor marker(Uuid::random(), "Marker", SourceKind::color, std::string("#FF00FF"));
    SourceDescriptor title(Uuid::random(), "Title", SourceKind::text, std::nullopt, std::nullopt,
                           TextStyle("Divezuz test signal", 54, "#FFFFFF", std::string("#00000099")));

    // Positions are fractions of the canvas. The marker's 0.08 by 0.1422 on 16:9 gives 1.28 by
    // 1.28, and its 0.2 by 0.1125 on 9:16 gives 1.8 by 1.8.
    auto box = [](double x, double y, double w, double h, BoundsType fit) {
        ItemLayout l;
        l.x = x;
        l.y = y;
        l.width = w;
        l.height = h;
        l.fit = fit;
        return l;
    };
    // The marker is square on both 16:9 and 9:16 canvases.
    StudioScene scene{
        Uuid::random(),
        "Test",
        {
            SceneItem(Uuid::random(), pattern.id, ItemLayout::full(), ItemLayout::full()),
            SceneItem(Uuid::random(), marker.id, box(0.02, 0.04, 0.08, 0.08 * 16 / 9, BoundsType::fill),
                      box(0.4, 0.86, 0.2, 0.1125, BoundsType::fill)),
            SceneItem(Uuid::random(), title.id, box(0.3, 0.82, 0.4, 0.1, BoundsType::fit),
                      box(0.05, 0.1, 0.9, 0.08, BoundsType::fit)),
        },
        false,
        {}};

    // The descriptors are moved only now because the scene items above read their ids, and
    // `scene.id` is likewise copied before the scene moves. `previewSceneID` stays empty, so the
    // preview shows the active scene.
    SceneCollection collection;
    collection.sources = {std::move(pattern), std::move(marker), std::move(title)};
    collection.activeSceneID = scene.id;
    collection.scenes.push_back(std::move(scene));
    return collection;
}

} // namespace divezuz
