#pragma once
/// The library engine: one JSON document per entry in a folder, and an index naming them.

#include "VavirAzozuzOda/documents/DocumentDamage.h"
#include "VavirAzozuzOda/documents/LibraryEntry.h"
#include "VavirAzozuzOda/documents/LibraryError.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/JsonFwd.h"
#include "platform/foundation/Uuid.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace divezuz {

struct DocumentReading;

/// Documents travel through the store as JSON; the library that owns it converts them to and from
/// its document type. The store never throws: failures of writes come back as `LibraryError`.
class DocumentStore {
public:
    /// Whether a JSON value decodes as the library's document type (a candidate that does not is
    /// treated like a missing file, and its backup is tried).
    using Accept = std::function<bool(const Json&)>;
    using Clock = std::function<Date()>;
    /// The name a document carries itself, if its form has one.
    using NameOf = std::function<std::optional<std::string>(const Json&)>;
    /// What a path noted while reading a document names, in the interface's words.
    using Describe = std::function<std::string(const Json& document, std::string_view path)>;

    /// The documents' default test: any JSON object.
    static bool isObject(const Json& value);

    struct Options {
        std::filesystem::path root;
        /// The documents' folder and the index member: "collections" or "profiles".
        std::string listKey;
        /// The name given when a wished name is blank.
        std::string fallbackName;
        /// Names a rebuilt entry when the damaged index does not, and an entry whose name the index
        /// lost.
        NameOf nameOf = nullptr;
        /// Tells the user what a damaged document lost; the bare paths without it.
        Describe describe = nullptr;
        Accept accept = isObject;
        FileOps* ops = &FileOps::system();
        Clock now = [] { return Date::now(); };
    };

    /// What an index change is applied to, and restored from when the index cannot be written.
    struct State {
        std::vector<LibraryEntry> entries;
        std::optional<Uuid> activeID;
    };

    /// Opens the library: sweeps leftovers of interrupted writes, reads the index (or its backup)
    /// and rebuilds it from the documents when neither can be read or it lists none of them. Never
    /// fails; what cannot be read is left out. An index that read only in part or not at all is
    /// moved aside, recorded for `takeDamage` and written again from what was read. The damage an
    /// earlier run found and could not end normally after is handed out again (`earlierRun`).
    explicit DocumentStore(Options options);

    const std::filesystem::path& root() const { return options_.root; }
    const std::string& listKey() const { return options_.listKey; }
    const std::vector<LibraryEntry>& entries() const { return state_.entries; }
    const std::optional<Uuid>& activeID() const { return state_.activeID; }
    bool indexDirty() const { return indexDirty_; }

    std::filesystem::path indexURL() const;
    /// Where the damage found is kept until a run ends normally after it, when it has been told.
    std::filesystem::path untoldDamageURL() const;
    std::filesystem::path documentsFolder() const;
    std::filesystem::path documentURL(const Uuid& id) const;

    const LibraryEntry* entry(const Uuid& id) const;
    std::string uniqueName(std::string_view wished,
                           const std::optional<Uuid>& excluding = std::nullopt) const;

    /// The entry's document (its file, else its backup); nothing for an unlisted identifier.
    std::optional<Json> load(const Uuid& id);
    /// The entry's document read with `decode` (returning std::optional<T> or std::expected<T, E>).
    /// When the document's file could not be read and its backup stood in, or decoding left anything
    /// out, the damaged file is moved aside before anything can save over it, what was read is
    /// written in its place with `encode` (T to Json), so that a run that ends before its first save
    /// still finds it, and the damage is logged and kept for `takeDamage`.
    template <typename Decode, typename Encode>
    auto loadDecoded(const Uuid& id, Decode&& decode, Encode&& encode) {
        using Result = std::remove_cvref_t<std::invoke_result_t<Decode&, const Json&>>;
        std::optional<std::remove_cvref_t<decltype(*std::declval<Result>())>> value;
        loadChecked(
            id,
            [&](const Json& document) {
                auto decoded = decode(document);
                if (!decoded) return false;
                value = std::move(*decoded);
                return true;
            },
            [&] { return Json(encode(*value)); });
        return value;
    }
    /// `loadDecoded` of a document that decodes to JSON.
    template <typename Decode> auto loadDecoded(const Uuid& id, Decode&& decode) {
        return loadDecoded(id, std::forward<Decode>(decode), [](const Json& value) { return value; });
    }
    /// For an entry whose document neither its file nor its backup can supply: moves whichever of
    /// them is there aside and records the damage (`nothingRead`, or `missing` when neither is
    /// there), so that what opens in its place may be saved under the entry. False when something
    /// could not be moved: then nothing may be saved under the entry.
    bool keepUnreadable(const Uuid& id);
    /// The damage found since the last call, oldest first; each is handed out once.
    std::vector<DocumentDamage> takeDamage() { return std::exchange(damage_, {}); }
    const std::vector<DocumentDamage>& pendingDamage() const { return damage_; }

    /// Writes the document when its bytes differ from those last written in this run. A document on
    /// disk that this store has neither read nor written is never overwritten (`unreadable`): a
    /// document that failed to open must not be replaced by whatever the caller holds instead.
    std::expected<void, LibraryError> save(const Json& document, const Uuid& id);
    /// Adds a new entry with a unique name; it becomes active only when none is.
    std::expected<Uuid, LibraryError> insert(std::string_view name, const Json& document, const Uuid& id);
    std::expected<void, LibraryError> rename(const Uuid& id, std::string_view wished);
    /// Removes the entry; an active entry hands over to the one that takes its place.
    std::expected<void, LibraryError> remove(const Uuid& id);
    std::expected<void, LibraryError> setActive(const Uuid& id);
    std::expected<void, LibraryError> writeIndex();
    /// Writes the index when saves changed dates it does not hold yet. For the end of a run: the damage
    /// handed out in it counts as told from here on.
    std::expected<void, LibraryError> flush();

private:
    void loadIndex();
    /// The readable documents of the folder that no entry names, oldest first, under the names the
    /// index, the document itself or the index's backup still give them.
    std::vector<LibraryEntry> unlistedDocuments();
    /// Reads the entry's document and runs `decode` on it with a damage record open.
    void loadChecked(const Uuid& id, const std::function<bool(const Json&)>& decode,
                     const std::function<Json()>& encodeRead);
    void keepDamaged(const Uuid& id, const DocumentReading& reading, const std::function<Json()>& encodeRead);
    /// Moves each of `files` that is there aside, noting where in `damage`.
    void moveAside(const std::vector<std::filesystem::path>& files, DocumentDamage& damage) const;
    /// Logs the damage once and keeps it for `takeDamage`, and on disk until the run ends normally.
    void record(DocumentDamage damage, const std::filesystem::path& file);
    /// Hands out again what an earlier run found and did not end normally after.
    void readUntoldDamage();
    void writeUntoldDamage();
    void repairActive();
    /// Makes `next` current and writes the index; restores the previous state when that fails.
    std::expected<void, LibraryError> commit(State next);
    std::vector<LibraryEntry>::iterator find(const Uuid& id);

    Options options_;
    State state_;
    std::unordered_map<Uuid, Bytes> lastWritten_;
    /// Documents read successfully in this run.
    std::unordered_set<Uuid> read_;
    bool indexDirty_ = false;
    std::vector<DocumentDamage> damage_;
    /// All damage found by this run and the earlier ones that did not end normally.
    std::vector<DocumentDamage> untold_;
};

} // namespace divezuz
