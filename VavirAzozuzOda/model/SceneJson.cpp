/*
 * Converts scene items, scenes and whole collections to and from JSON. Each type has one generic
 * field list that both the reader and the writer run, so a key is spelled once for both
 * directions. Decoding nests: the collection's list hands its scenes to the scene decoder, which
 * hands its items to the item decoder. A decoded collection then loses its repeated sources and is
 * repaired, in that order, before it is returned.
 */
#include "VavirAzozuzOda/model/ModelJson.h"

#include "platform/foundation/JsonDamage.h"
#include "platform/foundation/JsonFields.h"

#include <algorithm>
#include <unordered_set>

namespace divezuz {

namespace {
// Only the two identifiers are required. Layouts and the lock go through field, so a document
// without them keeps the values the decoder starts from.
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
/// Two sources under one identifier cannot both be shown: the first keeps it, as it always did
/// where sources are looked up by identifier, and the second is left out like any other damage.
void dropRepeatedSources(const Json& value, SceneCollection& collection) {
    std::unordered_set<Uuid> kept;
    // insert reports false for an identifier already in the set, so with ids A, B, A the third
    // source goes and the first A stays.
    const auto repeated =
        std::remove_if(collection.sources.begin(), collection.sources.end(),
                       [&](const SourceDescriptor& s) { return !kept.insert(s.id).second; });
    if (repeated == collection.sources.end()) return;
    collection.sources.erase(repeated, collection.sources.end());
    // The erased entries no longer have a position in the decoded list, so the raw array is walked
    // again to find it. For ids A, B, A the note made under "sources" is "[2]".
    const Json* sources = json::member(value, "sources");
    if (!sources || !sources->is_array()) return;
    json::DamageRecord::Within within("sources");
    std::unordered_set<Uuid> seen;
    for (std::size_t i = 0; i < sources->size(); ++i) {
        const Json* id = json::member((*sources)[i], "id");
        auto uuid = id ? json::asUuid(*id) : std::nullopt;
        // An entry whose id is missing or unreadable gets no note here, because it cannot be
        // matched with an earlier one.
        if (uuid && !seen.insert(*uuid).second) json::DamageRecord::note("[" + std::to_string(i) + "]");
    }
}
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
    // Set before reading, so a document without a name still yields a named scene.
    defaults.name = "Scene";
    return json::readFields(value, sceneFields, json::Reading::lenient, std::move(defaults));
}
Json toJson(const StudioScene& scene) {
    return json::writeFields(scene, sceneFields);
}

std::expected<SceneCollection, JsonError> decodeSceneCollection(const Json& value) {
    auto collection = json::readFields<SceneCollection>(value, collectionFields, json::Reading::lenient);
    if (collection) {
        // Duplicates go first, so repair meets each source identifier at most once. A failed read
        // skips both steps and returns its error.
        dropRepeatedSources(value, *collection);
        collection->repair();
    }
    return collection;
}
Json toJson(const SceneCollection& collection) {
    return json::writeFields(collection, collectionFields);
}

} // namespace divezuz
