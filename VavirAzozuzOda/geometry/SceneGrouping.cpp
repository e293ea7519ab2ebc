/*
 * Moves picked layers into a new group scene, and puts a group's children back into the parent
 * with layouts recomputed for each canvas. A group is three linked records: a content scene, a
 * source of kind group that names this scene, and a layer in the parent that names the source.
 * Both functions finish their lookups before they change the collection, so a refused call leaves
 * it untouched. They hold pointers into its vectors while working, which fixes the order of the
 * final insertions and removals.
 */
#include "VavirAzozuzOda/geometry/SceneGrouping.h"

#include "VavirAzozuzOda/geometry/GroupMath.h"

#include <algorithm>
#include <unordered_set>

namespace divezuz {

namespace {

Size canvasSize(const CanvasSizes& sizes, CanvasID canvas) {
    auto it = sizes.find(canvas);
    // A canvas missing from the map counts as 1920 by 1080.
    return it == sizes.end() ? Size{1920, 1080} : it->second;
}

/// The first scene with this identifier in stored order, group scenes included.
StudioScene* findScene(SceneCollection& collection, const Uuid& id) {
    auto it = std::find_if(collection.scenes.begin(), collection.scenes.end(),
                           [&](const StudioScene& s) { return s.id == id; });
    return it == collection.scenes.end() ? nullptr : &*it;
}

} // namespace

std::optional<Uuid> group(SceneCollection& collection, const std::vector<Uuid>& itemIDs, const Uuid& sceneID,
                          const std::string& name, const CanvasSizes& canvasSizes,
                          const NativeSizeLookup& native) {
    StudioScene* scene = findScene(collection, sceneID);
    if (!scene) return std::nullopt;
    const std::unordered_set<Uuid> wanted(itemIDs.begin(), itemIDs.end());
    const auto isPicked = [&](const SceneItem& item) { return wanted.contains(item.id); };

    StudioScene content{Uuid::random(), name, {}, true, {}};
    std::copy_if(scene->items.begin(), scene->items.end(), std::back_inserter(content.items), isPicked);
    // Identifiers not found in the scene are ignored; the request is refused only when none
    // matches.
    if (content.items.empty()) return std::nullopt;

    SourceDescriptor source(Uuid::random(), name, SourceKind::group);
    source.sceneID = content.id;
    SceneItem groupItem;
    groupItem.id = Uuid::random();
    groupItem.sourceID = source.id;

    for (CanvasID canvas : allCanvasIDs) {
        const Size size = canvasSize(canvasSizes, canvas);
        // A canvas where the picked layers cover no visible area still needs a rectangle, so it
        // gets the full canvas.
        const NormRect b = GroupMath::bounds(content.items, canvas, size, native).value_or(NormRect::full());
        content.groupBounds[canvas] = b;
        // Showing the content's own rectangle unscaled makes the group item's transform the identity,
        // so grouping moves nothing on screen.
        ItemLayout layout;
        layout.x = b.x;
        layout.y = b.y;
        layout.width = b.width;
        layout.height = b.height;
        layout.fit = BoundsType::stretch;
        layout.visible = std::any_of(content.items.begin(), content.items.end(),
                                     [canvas](const SceneItem& item) { return item.layout(canvas).visible; });
        groupItem.layouts[canvas] = layout;
    }

    // The group takes the stacking place of the topmost picked layer.
    auto& items = scene->items;
    // base() points one past the layer found, hence the step back. With layers A, B, C, D and
    // picks A and C, the group replaces C and the result is B, group, D.
    const auto topmost = std::find_if(items.rbegin(), items.rend(), isPicked).base() - 1;
    *topmost = groupItem;
    // The group layer survives this because its fresh identifier is not among the picked ones.
    std::erase_if(items, isPicked);

    collection.sources.push_back(std::move(source));
    // Adding a scene can reallocate the vector, so `scene` and `items` must not be used after
    // this.
    collection.scenes.push_back(std::move(content));
    return groupItem.id;
}

std::vector<Uuid> ungroup(SceneCollection& collection, const Uuid& groupItemID, const Uuid& sceneID,
                          const CanvasSizes& canvasSizes, const NativeSizeLookup& native) {
    StudioScene* parent = findScene(collection, sceneID);
    if (!parent) return {};
    auto itemIt = std::find_if(parent->items.begin(), parent->items.end(),
                               [&](const SceneItem& item) { return item.id == groupItemID; });
    if (itemIt == parent->items.end()) return {};
    const SceneItem groupItem = *itemIt;
    const SourceDescriptor* source = collection.source(groupItem.sourceID);
    if (!source || source->kind != SourceKind::group || !source->sceneID) return {};
    // Copied because the removal at the end shifts the sources while it is still comparing
    // identifiers.
    const Uuid groupSourceID = source->id;
    StudioScene* content = findScene(collection, *source->sceneID);
    // A group that names its own parent as content is a damaged document; dissolving it would delete
    // the scene being edited.
    if (!content || content == parent) return {};

    std::vector<SceneItem> children = content->items;
    for (SceneItem& child : children) {
        for (CanvasID canvas : allCanvasIDs) {
            const Size size = canvasSize(canvasSizes, canvas);
            const ItemLayout shown = groupItem.layout(canvas);
            const AffineTransform t = GroupMath::contentToCanvas(content->bounds(canvas), shown, size);
            ItemLayout layout =
                GroupMath::childToParent(child.layout(canvas), t, size, nativeSize(native, child.sourceID));
            // Opacities multiply: a child at 0.5 in a group at 0.8 ends at 0.4. Visibility
            // combines the same way, so a hidden group leaves its children hidden.
            layout.opacity *= shown.opacity;
            if (!shown.visible) layout.visible = false;
            child.layouts[canvas] = layout;
        }
    }

    std::vector<Uuid> ids;
    ids.reserve(children.size());
    for (const SceneItem& child : children)
        ids.push_back(child.id);

    const auto position = parent->items.erase(itemIt);
    // The children go in as one block at the group's old position and in their own order, which
    // keeps the stacking.
    parent->items.insert(position, children.begin(), children.end());
    // Erasing shifts the later scenes, possibly the parent among them, so the parent had to be
    // edited first.
    collection.scenes.erase(collection.scenes.begin() + (content - collection.scenes.data()));
    std::erase_if(collection.sources, [&](const SourceDescriptor& s) { return s.id == groupSourceID; });
    // A group without children also gives an empty list, although it has been dissolved.
    return ids;
}

} // namespace divezuz
