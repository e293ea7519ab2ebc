#include "VavirAzozuzOda/model/JsonMaps.h"
#include "VavirAzozuzOda/model/ModelJson.h"

namespace divezuz {

std::optional<SceneItem> decodeSceneItem(const Json& value) {
    auto id = json::readOptionalUuid(value, "id");
    auto sourceID = json::readOptionalUuid(value, "sourceID");
    if (!id || !sourceID) return std::nullopt;
    SceneItem item(*id, *sourceID, ItemLayout::full(), ItemLayout::full());
    auto decodeLayouts = [](const Json& v) { return decodeCanvasMap<ItemLayout>(v, decodeItemLayout); };
    if (auto layouts = readOptionalMember(value, "layouts", decodeLayouts))
        item.layouts = std::move(*layouts);
    item.locked = json::readBool(value, "locked");
    return item;
}

Json toJson(const SceneItem& item) {
    return {{"id", json::toJson(item.id)},
            {"sourceID", json::toJson(item.sourceID)},
            {"layouts", canvasMapToJson(item.layouts)},
            {"locked", item.locked}};
}

std::optional<StudioScene> decodeStudioScene(const Json& value) {
    auto id = json::readOptionalUuid(value, "id");
    if (!id) return std::nullopt;
    StudioScene scene;
    scene.id = *id;
    scene.name = json::readString(value, "name", "Scene");
    scene.items = json::readLossyArray(value, "items", decodeSceneItem);
    scene.isGroup = json::readBool(value, "isGroup");
    auto decodeBounds = [](const Json& v) { return decodeCanvasMap<NormRect>(v, decodeNormRect); };
    scene.groupBounds =
        readOptionalMember(value, "groupBounds", decodeBounds).value_or(CanvasMap<NormRect>{});
    return scene;
}

Json toJson(const StudioScene& scene) {
    return {{"id", json::toJson(scene.id)},
            {"name", scene.name},
            {"items", arrayToJson(scene.items)},
            {"isGroup", scene.isGroup},
            {"groupBounds", canvasMapToJson(scene.groupBounds)}};
}

std::optional<SceneCollection> decodeSceneCollection(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    SceneCollection collection;
    collection.sources = json::readLossyArray(value, "sources", decodeSourceDescriptor);
    collection.scenes = json::readLossyArray(value, "scenes", decodeStudioScene);
    collection.activeSceneID = json::readOptionalUuid(value, "activeSceneID");
    collection.previewSceneID = json::readOptionalUuid(value, "previewSceneID");
    if (auto transitions = readOptionalMember(value, "transitions", decodeTransitionSettings))
        collection.transitions = std::move(*transitions);
    collection.repair();
    return collection;
}

Json toJson(const SceneCollection& collection) {
    Json object = {{"sources", arrayToJson(collection.sources)},
                   {"scenes", arrayToJson(collection.scenes)},
                   {"transitions", toJson(collection.transitions)}};
    json::setOptional(object, "activeSceneID", collection.activeSceneID);
    json::setOptional(object, "previewSceneID", collection.previewSceneID);
    return object;
}

} // namespace divezuz
