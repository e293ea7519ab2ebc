/*
 * Keeps scene collections as JSON documents: a DocumentStore does the storing, and this class
 * turns collections into JSON and back. Saving, creating and duplicating encode with toJson, and
 * loading goes through decodeSceneCollection. loadWhole builds on load and refuses a collection
 * that lost parts. migrateIfNeeded fills an empty library from an older scenes file, so it has to
 * run before an entry is added.
 */
#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "platform/foundation/Json.h"

#include "VavirAzozuzOda/documents/DamageWords.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/foundation/RegularFileRead.h"

namespace divezuz {

namespace fs = std::filesystem;

CollectionLibrary::CollectionLibrary(const fs::path& root, FileOps& ops, DocumentStore::Clock now)
    : store_(DocumentStore::Options{
          .root = root,
          .listKey = std::string(listKey),
          .fallbackName = std::string(fallbackName),
          .describe = damageWords::inCollection,
          // Collections decode leniently: any object is one, so checking the shape is enough.
          .accept = [](const Json& value) { return value.is_object(); },
          .ops = &ops,
          .now = std::move(now),
      }) {}

const LibraryEntry* CollectionLibrary::activeEntry() const {
    return activeID() ? store_.entry(*activeID()) : nullptr;
}

std::optional<SceneCollection> CollectionLibrary::load(const Uuid& id) {
    return store_.loadDecoded(id, decodeSceneCollection,
                              [](const SceneCollection& collection) { return toJson(collection); });
}

// Returns nothing when this load added a damage record for the id that lists parts left out.
// Comparing the counts tells new records from old: with 2 before and 3 after, the last one is
// checked. AssetPruning relies on this, because a partial collection would hide folders that its
// document still names.
std::optional<SceneCollection> CollectionLibrary::loadWhole(const Uuid& id) {
    const auto before = pendingDamage().size();
    auto collection = load(id);
    if (pendingDamage().size() > before && pendingDamage().back().id == id &&
        !pendingDamage().back().leftOut.empty())
        return std::nullopt;
    return collection;
}

std::expected<void, LibraryError> CollectionLibrary::save(const SceneCollection& collection, const Uuid& id) {
    return store_.save(toJson(collection), id);
}

std::expected<Uuid, LibraryError> CollectionLibrary::create(std::string_view name,
                                                            const SceneCollection& collection) {
    return store_.insert(name, toJson(collection), Uuid::random());
}

// An empty optional means the source could not be loaded, an error that the copy could not be
// stored. As load is used and not loadWhole, a damaged source is copied with the parts that could
// be read.
std::expected<std::optional<Uuid>, LibraryError> CollectionLibrary::duplicate(const Uuid& id,
                                                                              std::string_view name) {
    auto source = load(id);
    if (!source) return std::optional<Uuid>();
    auto copy = store_.insert(name, toJson(*source), Uuid::random());
    if (!copy) return std::unexpected(std::move(copy.error()));
    return std::optional<Uuid>(*copy);
}

std::expected<bool, LibraryError>
CollectionLibrary::migrateIfNeeded(const fs::path& legacyScenes,
                                   std::optional<std::int64_t> legacyTransitionMs) {
    // A lone backup of the index also counts as an existing library.
    if (AtomicFile::exists(store_.indexURL()) || !store_.entries().empty()) return false;

    auto text = readRegularFile(legacyScenes);
    if (!text || text->empty()) return false;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) return false;
    auto collection = decodeSceneCollection(*parsed);
    if (!collection) return false;

    // The old duration applies only if the file has no "transitions" of its own: 0 gives a cut,
    // 300 a fade of 300 ms.
    if (!parsed->contains("transitions") && legacyTransitionMs)
        collection->transitions.current =
            *legacyTransitionMs <= 0 ? TransitionSpec::cut() : TransitionSpec::fade(*legacyTransitionMs);

    auto id = store_.insert("Default", toJson(*collection), Uuid::random());
    if (!id) return std::unexpected(std::move(id.error()));
    if (auto active = store_.setActive(*id); !active) return std::unexpected(std::move(active.error()));
    return true;
}

} // namespace divezuz
