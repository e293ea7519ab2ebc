// Scenes, the program and preview scene, studio mode and the transition. Part of AppModel kept in
// its own file for size: the substance lives in the collection helpers it calls.
#include "app/model/AppModel.h"

#include "app/model/CollectionPruning.h"
#include "app/model/ListMove.h"
#include "app/model/SceneDuplication.h"
#include "app/model/SceneNaming.h"

#include "platform/text/UnicodeText.h"

#include <algorithm>

namespace divezuz {

// Manages the scene list and decides which scene is on program and which is being edited. Changes
// to the collection are made on a copy that is handed back whole: choosing the program or preview
// scene goes through setCollectionUnrecorded, while edits to scenes and to the transition go
// through editCollection with a label. Outside studio mode, selecting a scene switches the program
// directly. In studio mode it only moves the preview, and transitionToProgram later brings that
// scene to the program.
void AppModel::setStudioMode(bool on) {
    if (settings_.studioMode == on) return;
    if (on) {
        // The preview starts on the program scene. It is stored before the flag is set, so
        // editingScene does not pick up an older preview once studioMode reads true.
        auto next = *collection_;
        const StudioScene* program = next.activeScene();
        next.previewSceneID = program ? std::optional<Uuid>(program->id) : std::nullopt;
        setCollectionUnrecorded(std::move(next));
    }
    updateSettings([on](Settings& s) { s.studioMode = on; });
    setSelectedItemID(std::nullopt);
}

// The preview in studio mode, or the active scene when studio mode is off or no preview scene is
// found. The result can be null, so callers check it.
const StudioScene* AppModel::editingScene() const {
    if (settings_.studioMode)
        if (const StudioScene* preview = collection_->scene(collection_->previewSceneID)) return preview;
    return collection_->activeScene();
}

// The index counts every entry in the stored list, group scenes included, whereas the offsets of
// moveScenes count listed scenes only.
std::optional<std::size_t> AppModel::editingSceneIndex() const {
    const StudioScene* editing = editingScene();
    if (!editing) return std::nullopt;
    const auto& scenes = collection_->scenes;
    auto it = std::ranges::find(scenes, editing->id, &StudioScene::id);
    if (it == scenes.end()) return std::nullopt;
    return static_cast<std::size_t>(it - scenes.begin());
}

// An unknown scene is ignored. The userInitiated flag affects only telemetry, which is sent just
// when the choice differs from the current one; the item selection is cleared even if the same
// scene is picked again.
void AppModel::selectScene(const Uuid& scene, bool userInitiated) {
    if (!collection_->scene(scene)) return;
    if (settings_.studioMode) {
        if (userInitiated && collection_->previewSceneID != scene)
            services_.telemetry->sceneSwitched(Telemetry::SceneSwitch::preview);
        // Stored even when it already is the preview: the engine gets the collection again.
        auto next = *collection_;
        next.previewSceneID = scene;
        setCollectionUnrecorded(std::move(next));
    } else {
        if (userInitiated && collection_->activeSceneID != scene)
            services_.telemetry->sceneSwitched(Telemetry::SceneSwitch::direct);
        switchProgramScene(scene);
    }
    setSelectedItemID(std::nullopt);
}

// Returns before touching pendingTransition_ when the scene is already on program or does not
// exist, so a request that switches nothing leaves no transition behind.
void AppModel::switchProgramScene(const Uuid& scene, std::optional<TransitionSpec> transition) {
    if (collection_->activeSceneID == scene || !collection_->scene(scene)) return;
    // Set before the collection is replaced, so the transition is already in place when the new
    // active scene is handed over.
    pendingTransition_ = std::move(transition);
    auto next = *collection_;
    next.activeSceneID = scene;
    setCollectionUnrecorded(std::move(next));
}

// A transition passed in takes precedence over the collection's current one. The preview keeps its
// scene afterwards, and nothing is reported when the target is already on program.
void AppModel::transitionToProgram(std::optional<TransitionSpec> transition) {
    if (!settings_.studioMode) return;
    const StudioScene* target = collection_->scene(collection_->previewSceneID);
    if (!target) target = collection_->activeScene();
    if (!target || collection_->activeSceneID == target->id) return;
    services_.telemetry->sceneSwitched(Telemetry::SceneSwitch::transition);
    // Copied first, because target belongs to the collection that the switch replaces.
    const Uuid id = target->id;
    switchProgramScene(id, transition ? std::move(transition) : collection_->transitions.current);
}

void AppModel::setTransition(const TransitionSpec& transition) {
    auto next = *collection_;
    next.transitions.current = transition;
    editCollection(std::move(next), {"Change Transition", "transition"});
}

// A cut reports 0 whatever its durationMs holds, which matches setTransitionDuration, where 0
// selects a cut.
std::int64_t AppModel::transitionDurationMs() const {
    const auto& current = collection_->transitions.current;
    return current.kind == TransitionKind::cut ? 0 : current.durationMs;
}

// Replaces the kind along with the length: 0 or a negative value becomes a cut, and 300 becomes a
// 300 ms fade.
void AppModel::setTransitionDuration(std::int64_t milliseconds) {
    setTransition(milliseconds < 1 ? TransitionSpec::cut() : TransitionSpec::fade(milliseconds));
}

Uuid AppModel::addScene(std::optional<std::string> name) {
    std::string base = name ? std::string(trimWhitespace(*name)) : std::string();
    // Used when the name is missing or only whitespace: with two visible scenes the base is "Scene
    // 3". uniqueSceneName then has the last word, for given names as well.
    if (base.empty()) base = "Scene " + std::to_string(collection_->visibleScenes().size() + 1);
    StudioScene scene;
    scene.id = Uuid::random();
    scene.name = uniqueSceneName(*collection_, base);
    // Taken now because the scene is moved into the list below.
    const Uuid id = scene.id;
    auto next = *collection_;
    next.scenes.push_back(std::move(scene));
    editCollection(std::move(next), {"Add Scene", std::nullopt});
    services_.telemetry->sceneAdded(Telemetry::SceneAdd::created);
    // Must follow editCollection, since selectScene ignores an ID that is not yet in the
    // collection.
    selectScene(id, false);
    return id;
}

void AppModel::duplicateScene(const Uuid& scene) {
    auto next = *collection_;
    // Qualified because the member function of the same name would otherwise hide the free one.
    // The helper works on the copy, so returning without a result leaves the model unchanged.
    auto copy = divezuz::duplicateScene(next, scene);
    if (!copy) return;
    editCollection(std::move(next), {"Duplicate Scene", std::nullopt});
    services_.telemetry->sceneAdded(Telemetry::SceneAdd::duplicated);
    selectScene(*copy, false);
}

void AppModel::renameScene(const Uuid& scene, std::string_view name) {
    std::string_view trimmed = trimWhitespace(name);
    if (trimmed.empty()) return;
    auto next = *collection_;
    auto it = std::ranges::find(next.scenes, scene, &StudioScene::id);
    if (it == next.scenes.end()) return;
    it->name = std::string(trimmed);
    editCollection(std::move(next), {"Rename Scene", std::nullopt});
}

// Refuses to delete when fewer than two scenes are visible, so a fallback can be found.
void AppModel::deleteScene(const Uuid& scene) {
    const auto visible = collection_->visibleScenes();
    if (visible.size() < 2 || !collection_->scene(scene)) return;
    services_.telemetry->sceneRemoved();
    // The first visible scene other than the deleted one: from A, B, C, deleting A gives B and
    // deleting C gives A.
    std::optional<Uuid> fallback;
    for (const StudioScene* s : visible)
        if (s->id != scene) {
            fallback = s->id;
            break;
        }
    // The program leaves the scene at once, and that is not part of the undo step.
    if (collection_->activeSceneID == scene && fallback) switchProgramScene(*fallback, TransitionSpec::cut());
    // Program and preview both move away before the removal, so neither is left naming the deleted
    // scene.
    if (collection_->previewSceneID == scene) {
        auto next = *collection_;
        next.previewSceneID = fallback;
        setCollectionUnrecorded(std::move(next));
    }
    // Copied only now; a copy taken before the two switches above would put the old program and
    // preview back.
    auto next = *collection_;
    removeScene(next, scene);
    editCollection(std::move(next), {"Delete Scene", std::nullopt});
    setSelectedItemID(std::nullopt);
}

// Offsets and destination refer to the listed scenes alone. Groups are taken out first and
// appended afterwards in their own order, so with A, group, B the offset 1 means B and the group
// ends up last.
void AppModel::moveScenes(const std::set<std::size_t>& offsets, std::size_t destination) {
    auto next = *collection_;
    std::vector<StudioScene> listed;
    std::vector<StudioScene> groups;
    for (auto& scene : next.scenes)
        (scene.isGroup ? groups : listed).push_back(std::move(scene));
    moveElements(listed, offsets, destination);
    next.scenes = std::move(listed);
    next.scenes.insert(next.scenes.end(), std::make_move_iterator(groups.begin()),
                       std::make_move_iterator(groups.end()));
    editCollection(std::move(next), {"Reorder Scenes", std::nullopt});
}

} // namespace divezuz
