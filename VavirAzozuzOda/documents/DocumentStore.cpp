#include "VavirAzozuzOda/documents/DocumentStore.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "platform/foundation/Json.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/documents/LibraryNaming.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/JsonDamage.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace divezuz {

namespace fs = std::filesystem;

namespace {

const VTLog& documentStoreLog() {
    static const VTLog instance("DocumentStore");
    return instance;
}

/// The names an index file still gives its entries, read entry by entry so that one wrong-typed
/// member costs only that entry's name.
void collectNames(const std::optional<Json>& index, std::string_view listKey,
                  std::unordered_map<Uuid, std::string>& names) {
    if (!index || !index->is_object()) return;
    const Json* list = json::member(*index, LibraryIndexFile::listMember(listKey));
    if (!list || !list->is_array()) return;
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        const Json* id = json::member(entry, "id");
        const Json* name = json::member(entry, "name");
        if (!id || !name) continue;
        auto uuid = json::asUuid(*id);
        auto text = json::asString(*name);
        if (uuid && text && !text->empty()) names.emplace(*uuid, *text);
    }
}

} // namespace

bool DocumentStore::isObject(const Json& value) {
    return value.is_object();
}

DocumentStore::DocumentStore(Options options) : options_(std::move(options)) {
    std::error_code ec;
    fs::create_directories(documentsFolder(), ec);
    const Date now = options_.now();
    AtomicFile::removeStaleTempsIn(options_.root, now, *options_.ops);
    AtomicFile::removeStaleTempsIn(documentsFolder(), now, *options_.ops);
    loadIndex();
    repairActive();
}

fs::path DocumentStore::indexURL() const {
    return options_.root / "index.json";
}
fs::path DocumentStore::documentsFolder() const {
    return options_.root / options_.listKey;
}
fs::path DocumentStore::documentURL(const Uuid& id) const {
    return documentsFolder() / (id.uuidString() + ".json");
}

void DocumentStore::loadIndex() {
    auto index = AtomicFile::readDecodable(
        indexURL(), [&](const Json& value) { return decodeLibraryIndexFile(value, options_.listKey); });
    if (index) {
        std::unordered_set<Uuid> seen;
        for (LibraryEntry& entry : index->entries.value_or(std::vector<LibraryEntry>{})) {
            if (!seen.insert(entry.id).second) continue;
            // A document saved by a run that could not write the index afterwards is newer than the
            // index says.
            if (auto date = AtomicFile::modificationDate(documentURL(entry.id));
                date && *date > entry.modified)
                entry.modified = *date;
            state_.entries.push_back(std::move(entry));
        }
        state_.activeID = index->activeID;
    }
    // An index that lost entries (one of the wrong type, a list of the wrong type, a file that
    // cannot be read) must not make the user's documents vanish: whatever it no longer names comes
    // back under the name anything still knows.
    auto unlisted = unlistedDocuments();
    if (unlisted.empty()) return;
    std::string names;
    for (const LibraryEntry& entry : unlisted)
        names += fmt::format("{}{} “{}”", names.empty() ? "" : ", ", entry.id.uuidString(), entry.name);
    documentStoreLog().error(fmt::format("The index {} {} {} document(s) in {}: {}; listed them again",
                                         indexURL().string(),
                                         index ? "did not name" : "couldn't be read, so it was rebuilt from",
                                         unlisted.size(), documentsFolder().string(), names));
    std::move(unlisted.begin(), unlisted.end(), std::back_inserter(state_.entries));
    repairActive();
    (void)writeIndex();
}

std::vector<LibraryEntry> DocumentStore::unlistedDocuments() {
    std::error_code ec;
    fs::directory_iterator it(documentsFolder(), ec);
    if (ec) return {};
    struct Found {
        Uuid id;
        Date date;
        std::optional<std::string> ownName;
    };
    std::vector<Found> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.starts_with(".") || !name.ends_with(".json")) continue;
        auto id = Uuid::parse(std::string_view(name).substr(0, name.size() - 5));
        if (!id || entry(*id)) continue;
        auto document = AtomicFile::readJSON(documentURL(*id), options_.accept);
        if (!document) continue;
        auto date = AtomicFile::modificationDate(documentURL(*id)).value_or(options_.now());
        found.push_back({*id, date, options_.nameOf ? options_.nameOf(*document) : std::nullopt});
    }
    if (found.empty()) return {};
    // The name the user gave it: the damaged index, else the document itself (profiles carry
    // theirs), else the index's backup, which holds the list before its last change.
    std::unordered_map<Uuid, std::string> inIndex, inBackup;
    collectNames(AtomicFile::parseFile(indexURL()), options_.listKey, inIndex);
    collectNames(AtomicFile::parseFile(AtomicFile::backupURL(indexURL())), options_.listKey, inBackup);
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.date < b.date; });
    std::vector<std::string> taken;
    for (const LibraryEntry& e : state_.entries)
        taken.push_back(e.name);
    std::vector<LibraryEntry> unlisted;
    for (const Found& f : found) {
        std::string wished = "Recovered";
        if (auto named = inIndex.find(f.id); named != inIndex.end())
            wished = named->second;
        else if (f.ownName && !f.ownName->empty())
            wished = *f.ownName;
        else if (auto remembered = inBackup.find(f.id); remembered != inBackup.end())
            wished = remembered->second;
        std::string name = LibraryNaming::unique(wished, taken, options_.fallbackName);
        taken.push_back(name);
        unlisted.push_back(LibraryEntry{f.id, std::move(name), f.date});
    }
    return unlisted;
}

void DocumentStore::repairActive() {
    if (!state_.activeID || !entry(*state_.activeID))
        state_.activeID =
            state_.entries.empty() ? std::nullopt : std::optional<Uuid>(state_.entries.front().id);
}

std::vector<LibraryEntry>::iterator DocumentStore::find(const Uuid& id) {
    return std::find_if(state_.entries.begin(), state_.entries.end(),
                        [&](const LibraryEntry& e) { return e.id == id; });
}

const LibraryEntry* DocumentStore::entry(const Uuid& id) const {
    auto it = std::find_if(state_.entries.begin(), state_.entries.end(),
                           [&](const LibraryEntry& e) { return e.id == id; });
    return it == state_.entries.end() ? nullptr : &*it;
}

std::string DocumentStore::uniqueName(std::string_view wished, const std::optional<Uuid>& excluding) const {
    std::vector<std::string> names;
    for (const LibraryEntry& e : state_.entries)
        if (!excluding || e.id != *excluding) names.push_back(e.name);
    return LibraryNaming::unique(wished, names, options_.fallbackName);
}

void DocumentStore::loadChecked(const Uuid& id, const std::function<bool(const Json&)>& decode) {
    if (!entry(id)) return;
    bool targetUnreadable = false;
    auto document = AtomicFile::read(documentURL(id), options_.accept, targetUnreadable);
    if (!document) {
        read_.erase(id);
        return;
    }
    read_.insert(id);
    json::DamageRecord record;
    if (!decode(*document)) return;
    if (targetUnreadable || !record.empty()) keepDamaged(id, targetUnreadable, record.paths());
}

void DocumentStore::keepDamaged(const Uuid& id, bool targetUnreadable, std::vector<std::string> leftOut) {
    DocumentDamage damage{id, entry(id)->name, targetUnreadable, std::move(leftOut), {}};
    const fs::path target = documentURL(id);
    std::vector<fs::path> damaged{target};
    // A backup that stood in but read only in part is damaged too; a clean one stays where it is,
    // the good copy until the next saves replace it.
    if (targetUnreadable && !damage.leftOut.empty()) damaged.push_back(AtomicFile::backupURL(target));
    bool allKept = true;
    for (const fs::path& file : damaged) {
        if (auto kept = AtomicFile::keepAside(file, options_.now()))
            damage.keptAs.push_back(std::move(*kept));
        else
            allKept = false;
    }
    // What could not be moved aside must not be saved over either.
    if (!allKept) read_.erase(id);
    std::string kept;
    for (const fs::path& file : damage.keptAs)
        kept += (kept.empty() ? "" : ", ") + file.filename().string();
    documentStoreLog().error(fmt::format(
        "Document {} (“{}”){}{}; {}", target.string(), damage.name,
        targetUnreadable ? " couldn't be read; opened its backup" : "",
        damage.leftOut.empty() ? "" : fmt::format(" read without {}", json::joinedPaths(damage.leftOut)),
        allKept ? "kept aside as " + kept : "couldn't keep it aside, so it is not saved over"));
    damage_.push_back(std::move(damage));
}

std::optional<Json> DocumentStore::load(const Uuid& id) {
    if (!entry(id)) return std::nullopt;
    auto document = AtomicFile::readJSON(documentURL(id), options_.accept);
    if (document)
        read_.insert(id);
    else
        read_.erase(id);
    return document;
}

std::expected<void, LibraryError> DocumentStore::save(const Json& document, const Uuid& id) {
    auto it = find(id);
    if (it == state_.entries.end()) return std::unexpected(LibraryError::of(LibraryError::Kind::notFound));
    auto bytes = AtomicFile::encode(document);
    if (!bytes) return std::unexpected(LibraryError::writing(std::move(bytes.error())));
    auto last = lastWritten_.find(id);
    if (last != lastWritten_.end() && last->second == *bytes) return {};
    if (last == lastWritten_.end() && !read_.contains(id) && AtomicFile::exists(documentURL(id)))
        return std::unexpected(LibraryError::of(LibraryError::Kind::unreadable));
    if (auto written = AtomicFile::write(*bytes, documentURL(id), *options_.ops); !written)
        return std::unexpected(LibraryError::writing(std::move(written.error())));
    lastWritten_[id] = std::move(*bytes);
    it->modified = options_.now();
    indexDirty_ = true;
    return {};
}

std::expected<void, LibraryError> DocumentStore::commit(State next) {
    State previous = std::exchange(state_, std::move(next));
    if (auto written = writeIndex(); !written) {
        state_ = std::move(previous);
        return written;
    }
    return {};
}

std::expected<Uuid, LibraryError> DocumentStore::insert(std::string_view name, const Json& document,
                                                        const Uuid& id) {
    auto bytes = AtomicFile::encode(document);
    if (!bytes) return std::unexpected(LibraryError::writing(std::move(bytes.error())));
    if (auto written = AtomicFile::write(*bytes, documentURL(id), *options_.ops); !written)
        return std::unexpected(LibraryError::writing(std::move(written.error())));
    State next = state_;
    next.entries.push_back(LibraryEntry{id, uniqueName(name), options_.now()});
    if (!next.activeID) next.activeID = id;
    if (auto committed = commit(std::move(next)); !committed) {
        AtomicFile::remove(documentURL(id), *options_.ops);
        return std::unexpected(std::move(committed.error()));
    }
    lastWritten_[id] = std::move(*bytes);
    return id;
}

std::expected<void, LibraryError> DocumentStore::rename(const Uuid& id, std::string_view wished) {
    auto it = find(id);
    if (it == state_.entries.end()) return std::unexpected(LibraryError::of(LibraryError::Kind::notFound));
    std::string name = uniqueName(wished, id);
    if (name == it->name) return {};
    State next = state_;
    next.entries[static_cast<std::size_t>(it - state_.entries.begin())].name = std::move(name);
    return commit(std::move(next));
}

std::expected<void, LibraryError> DocumentStore::remove(const Uuid& id) {
    auto it = find(id);
    if (it == state_.entries.end()) return std::unexpected(LibraryError::of(LibraryError::Kind::notFound));
    if (state_.entries.size() < 2)
        return std::unexpected(LibraryError::of(LibraryError::Kind::cannotDeleteLast));
    const auto position = static_cast<std::size_t>(it - state_.entries.begin());
    State next = state_;
    next.entries.erase(next.entries.begin() + static_cast<std::ptrdiff_t>(position));
    if (next.activeID == id) next.activeID = next.entries[std::min(position, next.entries.size() - 1)].id;
    if (auto committed = commit(std::move(next)); !committed) return committed;
    AtomicFile::remove(documentURL(id), *options_.ops);
    lastWritten_.erase(id);
    read_.erase(id);
    return {};
}

std::expected<void, LibraryError> DocumentStore::setActive(const Uuid& id) {
    if (!entry(id)) return std::unexpected(LibraryError::of(LibraryError::Kind::notFound));
    if (state_.activeID == id) return {};
    State next = state_;
    next.activeID = id;
    return commit(std::move(next));
}

std::expected<void, LibraryError> DocumentStore::writeIndex() {
    LibraryIndexFile index;
    index.entries = state_.entries;
    index.activeID = state_.activeID;
    auto written = AtomicFile::writeJSON(toJson(index, options_.listKey), indexURL(), *options_.ops);
    if (!written) return std::unexpected(LibraryError::writing(std::move(written.error())));
    indexDirty_ = false;
    return {};
}

std::expected<void, LibraryError> DocumentStore::flush() {
    if (!indexDirty_) return {};
    return writeIndex();
}

} // namespace divezuz
