#include "VavirAzozuzOda/model/ModelJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
constexpr auto sceneItemFields = [](auto& io, auto& item) {
    io.required("id", item.id);
    io.required("sourceID", item.sourceID);
    io.field("layouts", item.layouts, decodeItemLayout);
    io.field("locked", item.locked);
};

constexpr auto sceneFields = [](auto& io, auto& scene) {
    io.required("id", scene.id);
    io.field("name", scene.name);
    io.field("items", scene.items, decodeSceneItem);
    io.field("isGroup", scene.isGroup);
    io.field("groupBounds", scene.groupBounds, decodeNormRect);
};

constexpr auto collectionFields = [](auto& io, auto& c) {
    io.field("sources", c.sources, decodeSourceDescriptor);
    io.field("scenes", c.scenes, decodeStudioScene);
    io.field("activeSceneID", c.activeSceneID);
    io.field("previewSceneID", c.previewSceneID);
    io.field("transitions", c.transitions, decodeTransitionSettings);
};
} // namespace

std::expected<SceneItem, JsonError> decodeSceneItem(const Json& value) {
    // Layouts that cannot be read leave both canvases at the full canvas.
    const SceneItem defaults(Uuid(), Uuid(), ItemLayout::full(), ItemLayout::full());
    return json::readFields(value, sceneItemFields, json::Reading::lenient, defaults);
}
Json toJson(const SceneItem& item) {
    return json::writeFields(item, sceneItemFields);
}

std::expected<StudioScene, JsonError> decodeStudioScene(const Json& value) {
    StudioScene defaults;
    defaults.name = "Scene";
    return json::readFields(value, sceneFields, json::Reading::lenient, std::move(defaults));
}
Json toJson(const StudioScene& scene) {
    return json::writeFields(scene, sceneFields);
}

std::expected<SceneCollection, JsonError> decodeSceneCollection(const Json& value) {
    auto collection = json::readFields<SceneCollection>(value, collectionFields, json::Reading::lenient);
    if (collection) collection->repair();
    return collection;
}
Json toJson(const SceneCollection& collection) {
    return json::writeFields(collection, collectionFields);
}

} // namespace divezuz
