#include "VavirAzozuzOda/documents/ProfileLibrary.h"
#include "VavirAzozuzOda/destinations/DestinationsJson.h"
#include "VavirAzozuzOda/documents/DamageWords.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "platform/foundation/Json.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"

#include <unordered_set>
#include <utility>

namespace divezuz {

namespace {

/// A legacy file's JSON; nothing when it is missing, empty or not JSON.
std::optional<Json> readLegacyJSON(const std::filesystem::path& path) {
    return AtomicFile::readJSON(path, [](const Json&) { return true; });
}

std::vector<Uuid> destinationIDs(const StudioProfile& profile) {
    std::vector<Uuid> ids;
    for (const Destination& destination : profile.destinations)
        ids.push_back(destination.id);
    return ids;
}

} // namespace

ProfileLibrary::ProfileLibrary(std::filesystem::path root, FileOps& ops, DocumentStore::Clock now)
    : store_({.root = std::move(root),
              .listKey = std::string(listKey),
              .fallbackName = std::string(StudioProfile::fallbackName),
              // A profile document carries the name its entry had when it was last saved.
              .nameOf = [](const Json& document) -> std::optional<std::string> {
                  const Json* name = json::member(document, "name");
                  return name ? json::asString(*name) : std::nullopt;
              },
              .describe = damageWords::inProfile,
              .ops = &ops,
              .now = std::move(now)}) {}

const LibraryEntry* ProfileLibrary::activeEntry() const {
    return activeID() ? entry(*activeID()) : nullptr;
}

std::optional<StudioProfile> ProfileLibrary::load(const Uuid& id) {
    auto profile = loadChecked(id);
    const LibraryEntry* listed = entry(id);
    if (!profile || !listed) return std::nullopt;
    profile->id = listed->id;
    profile->name = listed->name;
    return std::move(*profile);
}

std::optional<StudioProfile> ProfileLibrary::loadChecked(const Uuid& id) {
    // A damaged document is written again as it was read, under its entry's identifier and name:
    // what `save` would write.
    return store_.loadDecoded(id, decodeStudioProfile, [&](const StudioProfile& profile) {
        StudioProfile copy = profile;
        copy.id = id;
        if (const LibraryEntry* listed = entry(id)) copy.name = listed->name;
        return toJson(copy);
    });
}

std::expected<void, LibraryError> ProfileLibrary::save(const StudioProfile& profile) {
    const LibraryEntry* listed = entry(profile.id);
    if (!listed) return std::unexpected(LibraryError::of(LibraryError::Kind::notFound));
    StudioProfile copy = profile;
    copy.name = listed->name;
    return store_.save(toJson(copy), copy.id);
}

std::expected<Uuid, LibraryError> ProfileLibrary::create(std::string_view name,
                                                         const StudioProfile& profile) {
    StudioProfile copy = profile;
    copy.id = Uuid::random();
    copy.name = uniqueName(name);
    return store_.insert(copy.name, toJson(copy), copy.id);
}

std::expected<std::optional<Uuid>, LibraryError>
ProfileLibrary::duplicate(const Uuid& id, std::string_view name, KeyStore* keyStore) {
    auto source = load(id);
    if (!source) return std::optional<Uuid>();
    std::vector<std::pair<std::string, Uuid>> keys;
    for (Destination& destination : source->destinations) {
        const Uuid copyID = Uuid::random();
        std::optional<std::string> key = keyStore ? keyStore->key(destination.id) : std::nullopt;
        if (key)
            keys.emplace_back(std::move(*key), copyID);
        else
            destination.keyUpdatedAt.reset();
        destination.id = copyID;
    }
    auto created = create(name, *source);
    if (!created) return std::unexpected(std::move(created.error()));
    // Keys are written only once the copy exists, so a failed copy leaves the key store as it was.
    for (const auto& [key, copyID] : keys)
        keyStore->setKey(key, copyID);
    return std::optional<Uuid>(*created);
}

std::expected<void, LibraryError> ProfileLibrary::rename(const Uuid& id, std::string_view name) {
    if (auto renamed = store_.rename(id, name); !renamed) return renamed;
    // Read as the stored document says (not under the entry's new name), and through the damage
    // check: a damaged document is kept aside before this writes the name into it.
    auto profile = loadChecked(id);
    const LibraryEntry* listed = entry(id);
    if (!profile || !listed || profile->name == listed->name) return {};
    profile->name = listed->name;
    // The entry already carries the new name, and loading always reports the entry's name, so a
    // document left with the old one is harmless.
    (void)store_.save(toJson(*profile), id);
    return {};
}

std::expected<void, LibraryError> ProfileLibrary::remove(const Uuid& id, KeyStore* keyStore) {
    std::vector<Uuid> orphaned;
    if (auto profile = load(id)) orphaned = destinationIDs(*profile);
    if (auto removed = store_.remove(id); !removed) return removed;
    if (!keyStore || orphaned.empty()) return {};
    std::unordered_set<Uuid> stillListed;
    for (const LibraryEntry& other : entries())
        if (auto profile = load(other.id))
            for (const Uuid& destination : destinationIDs(*profile))
                stillListed.insert(destination);
    for (const Uuid& destination : orphaned)
        if (!stillListed.contains(destination)) keyStore->setKey(std::nullopt, destination);
    return {};
}

std::expected<bool, LibraryError>
ProfileLibrary::migrateIfNeeded(const std::filesystem::path& legacySettings,
                                const std::filesystem::path& legacyDestinations) {
    if (AtomicFile::exists(store_.indexURL()) || !entries().empty()) return false;
    std::optional<LegacySettings> settings;
    if (auto value = readLegacyJSON(legacySettings))
        if (auto decoded = decodeLegacySettings(*value)) settings = std::move(*decoded);
    std::optional<std::vector<Destination>> destinations;
    if (auto value = readLegacyJSON(legacyDestinations); value && value->is_array())
        destinations = json::lossyArray(*value, decodeDestination);
    if (!settings && !destinations) return false;

    StudioProfile profile;
    profile.id = Uuid::random();
    profile.name = "Default";
    if (settings) {
        profile.encoding = settings->encoding;
        profile.recordingEnabled = settings->recordingEnabled;
    }
    // The destinations keep their ids, so the keys already in the key store stay theirs.
    if (destinations) profile.destinations = std::move(*destinations);
    auto created = create("Default", profile);
    if (!created) return std::unexpected(std::move(created.error()));
    if (auto active = store_.setActive(*created); !active) return std::unexpected(std::move(active.error()));
    return true;
}

std::expected<Bytes, ProfileExportError> ProfileLibrary::exportProfile(const Uuid& id) {
    auto profile = load(id);
    if (!profile)
        return std::unexpected(ProfileExportError{
            ProfileExportError::Kind::library, LibraryError::of(LibraryError::Kind::notFound), {}});
    return ProfileExport::encode(*profile);
}

std::expected<std::optional<Uuid>, LibraryError>
ProfileLibrary::importProfile(std::span<const std::uint8_t> bytes) {
    auto profile = ProfileExport::decode(bytes);
    if (!profile) return std::optional<Uuid>();
    // The file's destinations become new ones: no key of this machine is tied to them.
    for (Destination& destination : profile->destinations) {
        destination.id = Uuid::random();
        destination.keyUpdatedAt.reset();
    }
    auto created = create(profile->name, *profile);
    if (!created) return std::unexpected(std::move(created.error()));
    return std::optional<Uuid>(*created);
}

} // namespace divezuz
