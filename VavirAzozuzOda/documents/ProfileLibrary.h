#pragma once
/// The folder of studio profiles: one document per profile, an index naming them and the active one,
/// and the stream keys that follow a profile's destinations when it is duplicated or deleted.

#include "VavirAzozuzOda/destinations/KeyStore.h"
#include "VavirAzozuzOda/documents/DocumentStore.h"
#include "VavirAzozuzOda/documents/LibraryEntry.h"
#include "VavirAzozuzOda/documents/LibraryError.h"
#include "VavirAzozuzOda/documents/ProfileExport.h"
#include "VavirAzozuzOda/documents/StudioProfile.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Uuid.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class ProfileLibrary final {
public:
    static constexpr std::string_view listKey = "profiles";

    /// The extension of exported profile files, and the one older versions used.
    static constexpr std::string_view fileExtension = "divezuzprofile";
    static constexpr std::array<std::string_view, 1> legacyFileExtensions = {"rurezovprofile"};
    using Envelope = ProfileEnvelope;

    /// What an older single-file settings document held of a profile.
    struct LegacySettings {
        EncodingSettings encoding;
        bool recordingEnabled = false;
    };

    /// Opens (or starts) the library in `root`; never fails, see DocumentStore.
    explicit ProfileLibrary(
        std::filesystem::path root, FileOps& ops = FileOps::system(),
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

    /// The stored profile under its entry's id and name; nothing for an unlisted id or a document that
    /// neither its file nor its backup can supply.
    std::optional<StudioProfile> load(const Uuid& id);
    /// Writes the profile under its own id. The name always stays the entry's: only `rename` changes it.
    std::expected<void, LibraryError> save(const StudioProfile& profile);
    /// Stores a copy under a fresh id and a unique name made from `name`.
    std::expected<Uuid, LibraryError> create(std::string_view name, const StudioProfile& profile);
    /// A copy whose destinations get fresh ids, each carrying its source's stream key; the keys are
    /// written only once the copy exists. Nothing (and no error) when the source cannot be read.
    std::expected<std::optional<Uuid>, LibraryError> duplicate(const Uuid& id, std::string_view name,
                                                               KeyStore* keyStore);
    /// Renames the entry and the name inside the document.
    std::expected<void, LibraryError> rename(const Uuid& id, std::string_view name);
    /// Deletes the profile, then the keys of its destinations that no other profile lists.
    std::expected<void, LibraryError> remove(const Uuid& id, KeyStore* keyStore);
    std::expected<void, LibraryError> setActive(const Uuid& id) { return store_.setActive(id); }
    std::expected<void, LibraryError> flush() { return store_.flush(); }
    DocumentStore& store() { return store_; }
    /// Documents that opened damaged since the last call (each kept aside already), to tell the user.
    std::vector<DocumentDamage> takeDamage() { return store_.takeDamage(); }
    const std::vector<DocumentDamage>& pendingDamage() const { return store_.pendingDamage(); }

    /// Builds the first profile, "Default", from an older settings file and destinations file, once:
    /// only into a library that has neither an index nor entries. Unreadable files count as absent;
    /// true when the profile was made.
    std::expected<bool, LibraryError> migrateIfNeeded(const std::filesystem::path& legacySettings,
                                                      const std::filesystem::path& legacyDestinations);

    /// The profile in an envelope for another machine, scrubbed of everything that could be a secret.
    std::expected<Bytes, ProfileExportError> exportProfile(const Uuid& id);
    /// Adds the profile of an exported file (or a bare profile document) as a new profile whose
    /// destinations have fresh ids and no keys; nothing when the bytes hold no profile.
    std::expected<std::optional<Uuid>, LibraryError> importProfile(std::span<const std::uint8_t> bytes);

private:
    /// The stored profile as its document says (its own id and name), through the damage check.
    std::optional<StudioProfile> loadChecked(const Uuid& id);

    DocumentStore store_;
};

} // namespace divezuz
