#pragma once
/// The folder of the user's scene collections: one document each, an index with names, the active one.

#include "VavirAzozuzOda/documents/DocumentStore.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace divezuz {

class CollectionLibrary {
public:
    static constexpr std::string_view listKey = "collections";
    static constexpr std::string_view fallbackName = "Scene Collection";

    /// Opens (and if need be rebuilds) the library in `root`.
    explicit CollectionLibrary(
        const std::filesystem::path& root, FileOps& ops = FileOps::system(),
        DocumentStore::Clock now = [] { return Date::now(); });

    const std::filesystem::path& root() const { return store_.root(); }
    const std::vector<LibraryEntry>& entries() const { return store_.entries(); }
    const std::optional<Uuid>& activeID() const { return store_.activeID(); }
    const LibraryEntry* activeEntry() const;
    const LibraryEntry* entry(const Uuid& id) const { return store_.entry(id); }
    std::string uniqueName(std::string_view wished,
                           const std::optional<Uuid>& excluding = std::nullopt) const {
        return store_.uniqueName(wished, excluding);
    }

    /// The stored collection (its file, else its backup); none for an unlisted or unreadable one.
    std::optional<SceneCollection> load(const Uuid& id);
    /// `load`, but none also for a collection that read only in part: for what must know every
    /// reference the stored document makes.
    std::optional<SceneCollection> loadWhole(const Uuid& id);
    /// Writes the collection when it changed since it was last written in this run.
    std::expected<void, LibraryError> save(const SceneCollection& collection, const Uuid& id);
    /// A new entry under a fresh identifier; it becomes active only when none is.
    std::expected<Uuid, LibraryError> create(std::string_view name, const SceneCollection& collection);
    /// Copies the stored document of `id` (not any unsaved state) under a new identifier; none when
    /// the source cannot be read. The copy does not become active.
    std::expected<std::optional<Uuid>, LibraryError> duplicate(const Uuid& id, std::string_view name);
    std::expected<void, LibraryError> rename(const Uuid& id, std::string_view name) {
        return store_.rename(id, name);
    }
    /// Never the last collection; the active one hands over to its successor.
    std::expected<void, LibraryError> remove(const Uuid& id) { return store_.remove(id); }
    std::expected<void, LibraryError> setActive(const Uuid& id) { return store_.setActive(id); }
    std::expected<void, LibraryError> flush() { return store_.flush(); }

    /// Turns the single scenes file of older versions into the first collection, "Default", once:
    /// only while the library has no index and no entries. A legacy file without transitions gets
    /// a fade of `legacyTransitionMs` (a cut for 0 or less). False when there was nothing to import.
    std::expected<bool, LibraryError> migrateIfNeeded(const std::filesystem::path& legacyScenes,
                                                      std::optional<std::int64_t> legacyTransitionMs);

    DocumentStore& store() { return store_; }
    /// Documents that opened damaged since the last call (each kept aside already), to tell the user.
    std::vector<DocumentDamage> takeDamage() { return store_.takeDamage(); }
    const std::vector<DocumentDamage>& pendingDamage() const { return store_.pendingDamage(); }

private:
    DocumentStore store_;
};

} // namespace divezuz
