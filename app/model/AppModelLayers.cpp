// Layers and sources: finding, adding, selecting, removing, ordering, duplicating, showing and
// hiding layers, and replacing sources. Part of AppModel kept in its own file for size.
#include "app/model/AppModel.h"

#include "app/model/CollectionPruning.h"
#include "app/model/ListMove.h"
#include "app/model/SceneNaming.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/geometry/SceneGraph.h"
#include "VavirAzozuzOda/model/SourceKindNames.h"
#include "VavirAzozuzOda/model/VerticalTemplate.h"
#include "platform/text/UnicodeText.h"

#include <algorithm>

namespace divezuz {

namespace {

/// The layer at a position of a collection known to hold it.
SceneItem& layerAt(SceneCollection& collection, const LayerPosition& at) {
    // The indexes aren't checked. The callers take the position from collection_ and use it on a
    // fresh copy of it, where the same indexes still apply.
    return collection.scenes[at.scene].items[at.item];
}

} // namespace

// MARK: finding layers

std::optional<LayerPosition> AppModel::indexPath(const Uuid& item) const {
    // The result is a pair of plain indexes, valid only until scenes or layers are added, removed
    // or reordered. Look it up again after each edit instead of keeping it.
    return LayerLocator::locate(*collection_, editingSceneIndex(), item);
}

// Returns a copy, so later edits don't show in it. An empty id and an unknown id both give
// nullopt.
std::optional<SceneItem> AppModel::item(const std::optional<Uuid>& id) const {
    if (!id) return std::nullopt;
    auto at = indexPath(*id);
    if (!at) return std::nullopt;
    return collection_->scenes[at->scene].items[at->item];
}

// Goes from a layer inside a group to the layer that shows the group. The result is empty when the
// layer sits directly in an ordinary scene, or when no layer showing the group is found.
std::optional<AppModel::ItemGroup> AppModel::groupScene(const Uuid& item) const {
    auto at = indexPath(item);
    if (!at) return std::nullopt;
    const StudioScene& scene = collection_->scenes[at->scene];
    if (!scene.isGroup) return std::nullopt;
    auto location = SceneGraph::groupItem(scene.id, *collection_);
    if (!location) return std::nullopt;
    return ItemGroup{*location->item, scene};
}

CanvasSizes AppModel::canvasSizes() const {
    CanvasSizes sizes;
    for (CanvasID canvas : allCanvasIDs) {
        const auto& output = settings_.encoding.canvas(canvas);
        sizes[canvas] = Size{static_cast<double>(output.width), static_cast<double>(output.height)};
    }
    return sizes;
}

// MARK: adding and selecting

std::optional<Uuid> AppModel::addSource(SourceDescriptor source, const ItemLayout& landscape,
                                        std::optional<ItemLayout> vertical) {
    // Without a scene being edited nothing is added, and no telemetry is sent either.
    auto editing = editingSceneIndex();
    if (!editing) return std::nullopt;
    services_.telemetry->sourceAdded(source.kind);
    // The label reads the kind here because source is moved away further down.
    EditLabel label{"Add " + std::string(displayName(source.kind)), std::nullopt};
    auto next = *collection_;
    // Global audio belongs to the collection rather than a scene, so it gets no layer. The source
    // is added, yet nullopt is returned: callers can't take an empty result to mean failure.
    if (isGlobalAudio(source.kind)) {
        next.sources.push_back(std::move(source));
        editCollection(std::move(next), std::move(label));
        return std::nullopt;
    }
    // The layer takes source.id before source is moved into the list. Without a vertical layout
    // the landscape one is used for both canvases.
    SceneItem layer(Uuid::random(), source.id, landscape, vertical.value_or(landscape));
    const Uuid id = layer.id;
    next.sources.push_back(std::move(source));
    next.scenes[*editing].items.push_back(std::move(layer));
    editCollection(std::move(next), std::move(label));
    // Selected only after the edit, once the collection holds the layer.
    setSelection({id});
    setSelectedItemID(id);
    return id;
}

std::optional<Uuid> AppModel::addSceneSource(const Uuid& scene) {
    const StudioScene* editing = editingScene();
    const StudioScene* shown = collection_->scene(scene);
    if (!editing || !shown) return std::nullopt;
    // Checked before anything is created. If scene B already shows scene A, adding B to A would
    // have each draw the other without end, so an alert is shown instead.
    if (SceneGraph::wouldCreateCycle(scene, editing->id, *collection_)) {
        setAlertMessage("“" + shown->name +
                        "” already shows this scene, so it can't be added here (a scene can't contain "
                        "itself).");
        return std::nullopt;
    }
    SourceDescriptor source(Uuid::random(), shown->name, SourceKind::scene);
    source.sceneID = scene;
    return addSource(std::move(source), ItemLayout::full(), ItemLayout::full());
}

// Without extending, the item becomes the whole selection. With extending, the call adds an
// unselected item and takes out a selected one, so a second call on the same item undoes the
// first.
void AppModel::select(std::optional<Uuid> item, bool extending) {
    if (!item) {
        setSelectedItemID(std::nullopt);
        return;
    }
    if (!extending) {
        setSelection({*item});
        setSelectedItemID(*item);
        return;
    }
    if (!selection_.contains(*item)) {
        auto grown = selection_;
        grown.insert(*item);
        setSelection(std::move(grown));
        setSelectedItemID(*item);
        return;
    }
    auto shrunk = selection_;
    shrunk.erase(*item);
    setSelection(shrunk);
    // The main selected item changes only if it was the one taken out. With A and B selected and B
    // the main one, taking out B makes A the main one, while taking out A leaves B. With several
    // left, the first in id order is chosen, not the one picked last.
    if (selectedItemID_ == *item)
        setSelectedItemID(shrunk.empty() ? std::nullopt : std::optional<Uuid>(*shrunk.begin()));
}

// MARK: removing

void AppModel::removeItems(const std::set<Uuid>& items) {
    // Ids that aren't found are left out, and if none is found no edit is made.
    std::vector<std::pair<Uuid, std::size_t>> found;
    for (const Uuid& id : items)
        if (auto at = indexPath(id)) found.emplace_back(id, at->scene);
    if (found.empty()) return;

    auto next = *collection_;
    std::set<std::size_t> touched;
    for (const auto& [id, scene] : found) {
        // Erased by id, not by the stored position: once layer 1 of a scene is gone, the former
        // layer 2 sits at index 1, and an old index would hit the wrong layer.
        std::erase_if(next.scenes[scene].items, [&](const SceneItem& item) { return item.id == id; });
        touched.insert(scene);
    }
    // The group's other layers keep their place on the canvas; no native sizes are needed for that.
    const auto sizes = canvasSizes();
    // The set holds each scene once, so a group that lost several layers is refitted once per
    // canvas, after all of them are gone.
    for (std::size_t scene : touched)
        for (CanvasID canvas : allCanvasIDs)
            refitGroups(next, scene, canvas, sizes, {});
    // Pruning waits until the refit is done, because the scene indexes in touched must still match
    // next.
    pruneCollection(next);
    editCollection(std::move(next), {items.size() < 2 ? "Remove Layer" : "Remove Layers", std::nullopt});

    auto kept = selection_;
    for (const Uuid& id : items)
        kept.erase(id);
    setSelection(std::move(kept));
    if (selectedItemID_ && items.contains(*selectedItemID_)) setSelectedItemID(std::nullopt);
}

void AppModel::removeSelection() {
    if (!selection_.empty())
        removeItems(selection_);
    else if (selectedItemID_)
        removeItems({*selectedItemID_});
}

// No layer has to be removed along with it, since addSource gives global audio none.
void AppModel::removeAudioInput(const Uuid& source) {
    auto next = *collection_;
    std::erase_if(next.sources, [&](const SourceDescriptor& s) { return s.id == source; });
    editCollection(std::move(next), {"Remove Audio Input", std::nullopt});
}

// MARK: order

void AppModel::moveItem(const Uuid& item, int step) {
    auto at = indexPath(item);
    if (!at) return;
    auto next = *collection_;
    auto& items = next.scenes[at->scene].items;
    const auto last = static_cast<long>(items.size()) - 1;
    // Signed arithmetic lets a negative step go below zero before the clamp. In a scene of three
    // layers, index 1 with step 5 gives 6, which is held to 2. A layer already at the edge ends up
    // at its own index and no edit is made.
    const auto target = std::clamp(static_cast<long>(at->item) + step, 0L, last);
    if (target == static_cast<long>(at->item)) return;
    SceneItem moved = std::move(items[at->item]);
    items.erase(items.begin() + static_cast<long>(at->item));
    // The target is the final index, counted after the erase. Moving A up one in [A, B, C] gives
    // target 1: the erase leaves [B, C] and the insert makes [B, A, C].
    items.insert(items.begin() + target, std::move(moved));
    editCollection(std::move(next), {step >= 1 ? "Bring Forward" : "Send Backward", std::nullopt});
}

void AppModel::moveItemToEdge(const Uuid& item, bool front) {
    auto at = indexPath(item);
    if (!at) return;
    auto next = *collection_;
    auto& items = next.scenes[at->scene].items;
    SceneItem moved = std::move(items[at->item]);
    items.erase(items.begin() + static_cast<long>(at->item));
    // The iterators are taken after the erase, which has invalidated earlier ones. The end of the
    // list is the front, as layers are stored back to front.
    items.insert(front ? items.end() : items.begin(), std::move(moved));
    editCollection(std::move(next), {front ? "Bring to Front" : "Send to Back", std::nullopt});
}

// Offsets and destination count from the front-most layer, the reverse of the stored order. The
// layers are therefore turned round, moved and turned back; without the second reversal the whole
// scene would be stacked upside down.
void AppModel::moveItems(const std::set<std::size_t>& offsets, std::size_t destination, const Uuid& scene) {
    auto next = *collection_;
    auto it = std::ranges::find(next.scenes, scene, &StudioScene::id);
    if (it == next.scenes.end()) return;
    // The list shows the front-most layer first.
    std::ranges::reverse(it->items);
    moveElements(it->items, offsets, destination);
    std::ranges::reverse(it->items);
    editCollection(std::move(next), {"Reorder Layers", std::nullopt});
}

// MARK: duplication

void AppModel::duplicateSelection() {
    std::set<Uuid> layers = selection_;
    if (layers.empty() && selectedItemID_) layers.insert(*selectedItemID_);
    if (layers.empty()) return;

    auto next = *collection_;
    std::vector<Uuid> copies;
    for (const Uuid& id : layers) {
        // Searches all scenes, not just the one being edited, so a layer inside a group is found
        // and its copy stays in that group.
        auto scene = std::ranges::find_if(next.scenes, [&](const StudioScene& s) {
            return std::ranges::find(s.items, id, &SceneItem::id) != s.items.end();
        });
        if (scene == next.scenes.end()) continue;
        auto original = std::ranges::find(scene->items, id, &SceneItem::id);
        const SourceDescriptor* source = next.source(original->sourceID);
        // A group's content is a scene of its own; copying it is not a layer duplicate.
        if (!source || source->kind == SourceKind::group) continue;

        // The source is copied before anything is added to next.sources, because the pointer
        // refers into that list and push_back may move its elements.
        SourceDescriptor sourceCopy = *source;
        sourceCopy.id = Uuid::random();
        sourceCopy.name += " copy";
        SceneItem layer = *original;
        layer.id = Uuid::random();
        layer.sourceID = sourceCopy.id;
        // Shifts the copy on every canvas so it doesn't cover the original exactly: a layout at x
        // 0.25 and y 0.10 moves to 0.27 and 0.12.
        for (auto& [canvas, layout] : layer.layouts) {
            layout.x += 0.02;
            layout.y += 0.02;
        }
        copies.push_back(layer.id);
        next.sources.push_back(std::move(sourceCopy));
        // The copy goes right after the original, which puts it directly in front. It has its own
        // source, so changing one doesn't change the other.
        scene->items.insert(original + 1, std::move(layer));
    }
    editCollection(std::move(next),
                   {layers.size() < 2 ? "Duplicate Layer" : "Duplicate Layers", std::nullopt});
    if (copies.empty()) return;
    setSelection(std::set<Uuid>(copies.begin(), copies.end()));
    // Copies are made in id order, so the main selected item is the copy of the last id in that
    // order, not of the layer picked last.
    setSelectedItemID(copies.back());
}

// MARK: visibility and lock

void AppModel::toggleItemVisible(const Uuid& item, std::optional<CanvasID> canvas) {
    auto at = indexPath(item);
    if (!at) return;
    auto next = *collection_;
    SceneItem& layer = layerAt(next, *at);
    const std::vector<CanvasID> canvases =
        canvas ? std::vector<CanvasID>{*canvas}
               : std::vector<CanvasID>(allCanvasIDs.begin(), allCanvasIDs.end());
    // The first canvas decides for all of them. If a layer is visible on the first and hidden on
    // the second, toggling hides it on both, so the canvases agree afterwards. The value is the
    // old state, which is why true gives the label “Hide Layer”.
    const bool visible = layer.layout(canvases.front()).visible;
    for (CanvasID c : canvases)
        layer.layouts.try_emplace(c, ItemLayout::full()).first->second.visible = !visible;
    editCollection(std::move(next), {visible ? "Hide Layer" : "Show Layer", std::nullopt});
}

void AppModel::setItemVisible(const Uuid& item, bool visible) {
    auto at = indexPath(item);
    if (!at) return;
    auto next = *collection_;
    SceneItem& layer = layerAt(next, *at);
    // A canvas without a layout gets a full one, since visibility is stored in the layout. An
    // existing layout keeps its other values and only its visible flag is set.
    for (CanvasID c : allCanvasIDs)
        layer.layouts.try_emplace(c, ItemLayout::full()).first->second.visible = visible;
    editCollection(std::move(next), {visible ? "Show Layer" : "Hide Layer", std::nullopt});
}

void AppModel::toggleLock(const Uuid& item) {
    auto at = indexPath(item);
    if (!at) return;
    auto next = *collection_;
    SceneItem& layer = layerAt(next, *at);
    layer.locked = !layer.locked;
    editCollection(std::move(next), {layer.locked ? "Lock Layer" : "Unlock Layer", std::nullopt});
}

// MARK: sources

void AppModel::renameSource(const Uuid& source, std::string_view name) {
    // Surrounding whitespace is dropped, and a name with nothing else in it leaves the source as
    // it was.
    std::string_view trimmed = trimWhitespace(name);
    if (trimmed.empty()) return;
    auto next = *collection_;
    auto it = std::ranges::find(next.sources, source, &SourceDescriptor::id);
    if (it == next.sources.end()) return;
    it->name = std::string(trimmed);
    // The key depends on the source alone, so successive renames of one source share a key while
    // those of different sources don't.
    editCollection(std::move(next), {"Rename Source", "rename-" + source.uuidString()});
}

// Pass a copy, not a reference into collection_: source is read again for the engine after
// editCollection may have replaced the collection it would point into.
void AppModel::updateSource(const SourceDescriptor& source, std::string label,
                            std::optional<std::string> key) {
    auto next = *collection_;
    auto it = std::ranges::find(next.sources, source.id, &SourceDescriptor::id);
    // An unknown source or one equal to the stored one ends here, with neither an edit nor an
    // engine update.
    if (it == next.sources.end() || *it == source) return;
    *it = source;
    // Leaving out the key doesn't mean having none: one is made from the source's id.
    // updateSourceFilters, in contrast, passes an absent key on as absent.
    editCollection(std::move(next),
                   {std::move(label), key ? std::move(key) : "source-" + source.id.uuidString()});
    // Gain, mute, routing and the audio chain take effect now, not only with the next apply.
    engine_->updateAudio(source);
}

void AppModel::updateSourceFilters(const Uuid& source, std::vector<FilterSpec> filters, std::string label,
                                   std::optional<std::string> key) {
    auto next = *collection_;
    auto it = std::ranges::find(next.sources, source, &SourceDescriptor::id);
    if (it == next.sources.end()) return;
    it->filters = filters.empty() ? std::nullopt : std::optional(std::move(filters));
    editCollection(std::move(next), {std::move(label), std::move(key)});
}

// MARK: layouts

NativeSizeLookup AppModel::nativeSizes(CanvasID canvas) const {
    // Captures the engine pointer and the canvas by value instead of this, so the lookup doesn't
    // depend on the model. Sizes are asked for at each call, not stored when the lookup is made.
    return [engine = engine_, canvas](const Uuid& source) {
        return engine->compositor().nativeSize(source, canvas);
    };
}

// The common path for layout changes to the selection: each selected layer's layout goes through
// transform, then the groups are refitted, and the whole result is one edit however many layers it
// touched.
void AppModel::editLayouts(std::string label, std::optional<std::string> key,
                           const LayoutTransform& transform) {
    std::set<Uuid> layers = selection_;
    if (layers.empty() && selectedItemID_) layers.insert(*selectedItemID_);
    std::vector<LayerPosition> found;
    for (const Uuid& id : layers)
        if (auto at = indexPath(id)) found.push_back(*at);
    if (found.empty()) return;

    // Only the canvas of the current orientation is changed; layouts on the other canvas stay as
    // they are.
    const CanvasID canvas = settings_.orientation;
    const auto sizes = canvasSizes();
    const Size canvasSize = sizes.at(canvas);
    const auto native = nativeSizes(canvas);
    auto next = *collection_;
    std::set<std::size_t> scenes;
    for (const LayerPosition& at : found) {
        SceneItem& layer = layerAt(next, at);
        // The right side is evaluated first, so layer.layout(canvas) is read before the index
        // operator can add an entry for a canvas that has none.
        layer.layouts[canvas] =
            transform(layer.layout(canvas), nativeSize(native, layer.sourceID), canvasSize);
        scenes.insert(at.scene);
    }
    // Refitting waits until all layers are transformed, so a group with several selected layers is
    // fitted once, to their final layouts.
    for (std::size_t scene : scenes)
        refitGroups(next, scene, canvas, sizes, native);
    editCollection(std::move(next), {std::move(label), std::move(key)});
}

void AppModel::setBoundsMode(BoundsType mode) {
    editLayouts("Bounds: " + std::string(displayName(mode)), std::nullopt,
                LayoutTransforms::withBoundsMode(mode));
}

void AppModel::copyLandscapeLayout(const Uuid& item) {
    auto at = indexPath(item);
    if (!at) return;
    auto next = *collection_;
    // Writes the centerCrop template as the vertical layout, replacing the one that was there; the
    // landscape layout is left as it is. The groups are then refitted for the vertical canvas
    // only.
    layerAt(next, *at).layouts[CanvasID::vertical] = layout(VerticalTemplate::centerCrop);
    refitGroups(next, at->scene, CanvasID::vertical, canvasSizes(), nativeSizes(CanvasID::vertical));
    editCollection(std::move(next), {"Copy Layout from 16:9", std::nullopt});
}

// MARK: groups

bool AppModel::canGroupSelection() const {
    // Needs at least two layers, each directly in the scene being edited. A single selected layer
    // that lies inside a group makes the answer false.
    const StudioScene* editing = editingScene();
    if (!editing || selection_.size() < 2) return false;
    return std::ranges::all_of(selection_, [&](const Uuid& id) {
        return std::ranges::find(editing->items, id, &SceneItem::id) != editing->items.end();
    });
}

void AppModel::groupSelection() {
    if (!canGroupSelection()) return;
    const StudioScene& editing = *editingScene();
    // Members are gathered by walking the scene, not the selection, because the set is sorted by
    // id and would lose the back-to-front order.
    std::vector<Uuid> members;
    for (const SceneItem& layer : editing.items)
        if (selection_.contains(layer.id)) members.push_back(layer.id);
    // Copied as a value, like the members, since editing refers into a collection that the edit
    // below replaces.
    const Uuid sceneID = editing.id;
    auto next = *collection_;
    auto groupLayer = divezuz::group(next, members, sceneID, nextGroupName(next), canvasSizes(),
                                     nativeSizes(CanvasID::landscape));
    editCollection(std::move(next), {"Group Layers", std::nullopt});
    if (!groupLayer) return;
    setSelection({*groupLayer});
    setSelectedItemID(*groupLayer);
}

bool AppModel::isGroup(const Uuid& item) const {
    auto at = indexPath(item);
    if (!at) return false;
    const SourceDescriptor* source =
        collection_->source(collection_->scenes[at->scene].items[at->item].sourceID);
    return source && source->kind == SourceKind::group;
}

void AppModel::ungroup(const Uuid& item) {
    if (!isGroup(item)) return;
    // No check is needed here, as isGroup has just found the same layer.
    auto at = indexPath(item);
    auto next = *collection_;
    const Uuid sceneID = next.scenes[at->scene].id;
    auto restored = divezuz::ungroup(next, item, sceneID, canvasSizes(), nativeSizes(CanvasID::landscape));
    editCollection(std::move(next), {"Ungroup", std::nullopt});
    if (restored.empty()) return;
    // The layers that come out of the group become the selection, with the last of them as the
    // main one. If none come out, the selection isn't set here.
    setSelection(std::set<Uuid>(restored.begin(), restored.end()));
    setSelectedItemID(restored.back());
}

std::vector<SceneItem> AppModel::groupChildItems(const Uuid& item) const {
    // Written with this-> because the parameter named item hides the method of that name.
    auto layer = this->item(item);
    if (!layer) return {};
    const SourceDescriptor* source = collection_->source(layer->sourceID);
    if (!source || source->kind != SourceKind::group) return {};
    const StudioScene* group = collection_->scene(source->sceneID);
    if (!group) return {};
    // Returned front-most first, the reverse of the stored order and the same order hotkeyTargets
    // uses. The items are copies, so changing them doesn't change the group.
    return std::vector<SceneItem>(group->items.rbegin(), group->items.rend());
}

} // namespace divezuz
