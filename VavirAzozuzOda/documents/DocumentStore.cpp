/*
 * Keeps a folder of JSON documents together with an index that holds their names, dates and the
 * active one. Opening a store reads the index, lists again whatever documents it no longer names,
 * and moves damaged files aside before writing in their place. Changes to the list are built as a
 * new state and committed, so memory goes back to the old list when the index cannot be written.
 * Saving a document only marks the index as changed, so `flush` has to follow for the new date to
 * reach it. What this run has read or written decides whether a save may replace a file, and
 * damage found is kept both for the caller and, on disk, for the next start.
 */
#include "VavirAzozuzOda/documents/DocumentStore.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "platform/foundation/Json.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/documents/DocumentReading.h"
#include "VavirAzozuzOda/documents/LibraryNaming.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/JsonDamage.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <unordered_map>

namespace divezuz {

namespace fs = std::filesystem;

namespace {

// Built on first use, so it is ready whenever the first store is opened.
const VTLog& documentStoreLog() {
    static const VTLog instance("DocumentStore");
    return instance;
}

/// The names an index file still gives its entries, read entry by entry so that one wrong-typed
/// member costs only that entry's name.
void collectNames(const std::optional<Json>& index, std::string_view listKey,
                  std::unordered_map<Uuid, std::string>& names) {
    // Works on the raw JSON rather than the decoded index, so names survive in a file the decoder
    // refuses. An entry without a readable identifier or with an empty name is passed over.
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
        // `emplace` keeps the first name found for an identifier and ignores later ones.
        if (uuid && text && !text->empty()) names.emplace(*uuid, *text);
    }
}

/// What a path noted while reading an index names, in the interface's words; `recoveredFrom` says
/// where the names the index lost were found again.
std::string indexWords(const Json& index, std::string_view path,
                       const std::unordered_map<Uuid, std::string>& recoveredFrom,
                       const std::vector<LibraryEntry>& entries) {
    // These two members belong to the index itself and not to one of its entries.
    if (path == "activeID") return "which one was open";
    if (path == "version") return "its version number";
    const auto open = path.find('[');
    const auto close = path.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return path.empty() ? "the whole list" : fmt::format("the whole list (“{}”)", path);
    // In a path such as "list[3].name" this takes the list's key, then 3 as the position, and
    // further down "name" as the member.
    const std::string_view list = path.substr(0, open);
    std::size_t position = 0;
    std::from_chars(path.data() + open + 1, path.data() + close, position);
    const Json* listed = json::member(index, list);
    const Json* element =
        listed && listed->is_array() && position < listed->size() ? &(*listed)[position] : nullptr;
    // The path gives only a position in the file. The entry is found through its identifier,
    // because positions in `entries` shift once duplicates are left out.
    const Json* id = element ? json::member(*element, "id") : nullptr;
    auto uuid = id ? json::asUuid(*id) : std::nullopt;
    auto it = uuid ? std::find_if(entries.begin(), entries.end(),
                                  [&](const LibraryEntry& e) { return e.id == *uuid; })
                   : entries.end();
    // The two characters skipped are the closing bracket and the dot after it; a path that ends at
    // the bracket has no member.
    const std::string_view member = close + 1 < path.size() ? path.substr(close + 2) : std::string_view();
    if (it == entries.end())
        return member.empty() ? "an entry whose identifier couldn’t be read" : "an entry";
    // `loadIndex` notes a duplicate as a bare element path, and its identifier is then found under
    // the entry that was kept.
    if (member.empty()) return fmt::format("a second entry for “{}”", it->name);
    if (member == "name") {
        // `recoveredFrom` has an entry only when the name was found again; otherwise the user is
        // told which name the entry carries now.
        auto from = recoveredFrom.find(it->id);
        return from == recoveredFrom.end() ? fmt::format("the name of an entry, now “{}”", it->name)
                                           : fmt::format("the name “{}”, {}", it->name, from->second);
    }
    if (member == "modified") return fmt::format("the date of “{}”", it->name);
    return fmt::format("“{}”: {}", it->name, member);
}

} // namespace

bool DocumentStore::isObject(const Json& value) {
    return value.is_object();
}

// The order matters. The folders must exist before they are swept and read, and the untold damage
// of earlier runs must be in memory before `loadIndex`, which may record new damage and so rewrite
// that file from `untold_`. A folder that cannot be created raises no error here; later writes
// report their own.
DocumentStore::DocumentStore(Options options) : options_(std::move(options)) {
    std::error_code ec;
    fs::create_directories(documentsFolder(), ec);
    const Date now = options_.now();
    AtomicFile::removeStaleTempsIn(options_.root, now, *options_.ops);
    AtomicFile::removeStaleTempsIn(documentsFolder(), now, *options_.ops);
    readUntoldDamage();
    loadIndex();
    repairActive();
}

fs::path DocumentStore::untoldDamageURL() const {
    return options_.root / "untold-damage.json";
}

// Takes over damage that an earlier run recorded and did not clear with `flush`. Records that do
// not decode are skipped one by one; a missing file or one that is not a list means there is
// nothing to take over.
void DocumentStore::readUntoldDamage() {
    const auto kept = AtomicFile::parseFile(untoldDamageURL());
    if (!kept || !kept->is_array()) return;
    for (const Json& each : *kept) {
        auto damage = decodeDocumentDamage(each);
        if (!damage) continue;
        // Kept in `untold_` as well as handed to the caller, so that it stays in the file if this
        // run records more damage and then also ends early.
        untold_.push_back(*damage);
        damage->earlierRun = true;
        documentStoreLog().error(
            fmt::format("The last run did not end normally after finding damage in {}{}",
                        damage->kind == DocumentDamage::Kind::index ? "the index" : "a document",
                        damage->name.empty() ? "" : fmt::format(" (“{}”)", damage->name)));
        damage_.push_back(std::move(*damage));
    }
}

// Writes the whole list each time, not just the newest record. Failure is only logged: the damage
// is still reported in this run, and only the next start would miss it.
void DocumentStore::writeUntoldDamage() {
    Json list = Json::array();
    for (const auto& each : untold_)
        list.push_back(toJson(each));
    auto bytes = AtomicFile::encode(list);
    if (!bytes) return;
    if (auto written = writeFileAtomically(untoldDamageURL(), *bytes, {.ops = options_.ops}); !written)
        documentStoreLog().error(
            fmt::format("Couldn't keep the damage found for the next start: {}", written.error().message()));
}

fs::path DocumentStore::indexURL() const {
    return options_.root / "index.json";
}
// The list key doubles as the folder name: with "collections" the documents lie in
// root/collections, beside the index.
fs::path DocumentStore::documentsFolder() const {
    return options_.root / options_.listKey;
}
fs::path DocumentStore::documentURL(const Uuid& id) const {
    return documentsFolder() / (id.uuidString() + ".json");
}

// Fills `state_` from the index or its backup, then repairs it in stages: duplicates are dropped,
// lost names looked up, dates corrected and unlisted documents added. Each stage needs the one
// before it, since a document counts as unlisted only once the entries are in place.
void DocumentStore::loadIndex() {
    const std::string_view list = LibraryIndexFile::listMember(options_.listKey);
    bool targetUnreadable = false;
    std::optional<LibraryIndexFile> index;
    std::vector<std::string> leftOut;
    auto raw = AtomicFile::read(
        indexURL(),
        [&](const Json& value) {
            // The record collects what the decoder leaves out while it is in scope, so its paths
            // are copied before the lambda returns. `index` and `leftOut` change only for a
            // version that decodes, so a refused file leaves no trace in them.
            json::DamageRecord record;
            auto decoded = decodeLibraryIndexFile(value, options_.listKey);
            if (!decoded) return false;
            index = std::move(*decoded);
            leftOut = record.paths();
            return true;
        },
        targetUnreadable);
    std::error_code ec;
    // `symlink_status` does not follow links, so a link whose target is gone still counts as a
    // file that is there.
    const bool targetThere = fs::exists(fs::symlink_status(indexURL(), ec));
    // What the index still names, and what its backup (the list before its last change) does, for
    // entries whose own names were lost.
    std::unordered_map<Uuid, std::string> named, inBackup;
    collectNames(raw, options_.listKey, named);
    // When the index itself was unreadable, `raw` can only be the backup, whose names were just
    // collected.
    if (!targetUnreadable)
        collectNames(AtomicFile::parseFile(AtomicFile::backupURL(indexURL())), options_.listKey, inBackup);
    std::unordered_map<Uuid, std::string> recoveredFrom;
    if (index) {
        // The first of two entries with one identifier wins, as it always did; the second is damage.
        if (const Json* listed = json::member(*raw, list); listed && listed->is_array()) {
            // For identifiers A, B, A the third insert fails and position 2 is noted. This is done
            // on the raw list because the paths must give positions in the file, which the decoded
            // entries may no longer match.
            std::unordered_set<Uuid> ids;
            for (std::size_t i = 0; i < listed->size(); ++i) {
                const Json* id = json::member((*listed)[i], "id");
                auto uuid = id ? json::asUuid(*id) : std::nullopt;
                if (uuid && !ids.insert(*uuid).second) leftOut.push_back(fmt::format("{}[{}]", list, i));
            }
        }
        // All names that are still known are taken from the start, so a recovered name gives way
        // to them even when its entry comes earlier in the list.
        std::unordered_set<Uuid> seen;
        std::vector<std::string> taken;
        for (const auto& [id, name] : named)
            taken.push_back(name);
        for (LibraryEntry& entry : index->entries.value_or(std::vector<LibraryEntry>{})) {
            if (!seen.insert(entry.id).second) continue;
            // A name the index lost is taken from the document itself, else from the backup.
            if (!named.contains(entry.id)) {
                std::optional<std::string> found;
                if (options_.nameOf)
                    if (auto document = AtomicFile::readJSON(documentURL(entry.id), options_.accept))
                        if (auto own = options_.nameOf(*document); own && !own->empty()) {
                            found = std::move(own);
                            recoveredFrom[entry.id] = "taken from the document itself";
                        }
                if (auto remembered = inBackup.find(entry.id); !found && remembered != inBackup.end()) {
                    found = remembered->second;
                    recoveredFrom[entry.id] = "found in the list’s previous version";
                }
                // With no name found anywhere, the entry keeps the one the decoder gave it.
                if (found) entry.name = LibraryNaming::unique(*found, taken, options_.fallbackName);
                taken.push_back(entry.name);
            }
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
    // A missing index is not damage by itself: on a first start nothing is there, nothing was left
    // out and no record is made.
    const bool damaged = (targetThere && !index) || targetUnreadable || !leftOut.empty();
    bool moved = !targetThere;
    if (damaged) {
        DocumentDamage damage;
        damage.kind = DocumentDamage::Kind::index;
        damage.previousVersionOpened = targetUnreadable;
        damage.nothingRead = !index;
        // Worded before the unlisted documents join the list, so an entry the index lost is not
        // described as if it were still named there.
        for (const std::string& path : leftOut)
            damage.lost.push_back(indexWords(*raw, path, recoveredFrom, state_.entries));
        damage.leftOut = std::move(leftOut);
        std::vector<fs::path> files;
        if (targetThere) files.push_back(indexURL());
        // A backup that stood in but read only in part, or that could not be read either, is
        // damaged too.
        if ((targetUnreadable && !damage.leftOut.empty()) || !index)
            files.push_back(AtomicFile::backupURL(indexURL()));
        moveAside(files, damage);
        moved =
            std::find(damage.notMoved.begin(), damage.notMoved.end(), indexURL()) == damage.notMoved.end();
        record(std::move(damage), indexURL());
    }
    if (!unlisted.empty()) {
        std::string names;
        for (const LibraryEntry& entry : unlisted)
            names += fmt::format("{}{} “{}”", names.empty() ? "" : ", ", entry.id.uuidString(), entry.name);
        documentStoreLog().error(
            fmt::format("The index {} {} {} document(s) in {}: {}; listed them again", indexURL().string(),
                        index ? "did not name" : "couldn't be read, so it was rebuilt from", unlisted.size(),
                        documentsFolder().string(), names));
        // Only the elements are moved out; `unlisted` keeps its length, so the check after this
        // block still sees that documents were added.
        std::move(unlisted.begin(), unlisted.end(), std::back_inserter(state_.entries));
        repairActive();
    }
    // What was read takes the damaged index's place at once (a later change would find a damaged
    // file there to keep as its backup); one that could not be moved aside is not written over.
    if (!unlisted.empty() || (damaged && moved)) {
        repairActive();
        (void)writeIndex();
    }
}

// Finds readable documents in the folder that `state_` does not list, and gives each a name and a
// date. It relies on the entries being loaded already; otherwise every document would count as
// unlisted. It changes nothing itself: the caller adds the entries and writes the index.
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
        // Hidden files and other endings are passed over; the 5 characters cut off below are
        // ".json", and what remains must parse as an identifier.
        if (name.starts_with(".") || !name.ends_with(".json")) continue;
        auto id = Uuid::parse(std::string_view(name).substr(0, name.size() - 5));
        if (!id || entry(*id)) continue;
        auto document = AtomicFile::readJSON(documentURL(*id), options_.accept);
        // An unreadable document is not listed again, and its file stays where it is.
        if (!document) continue;
        auto date = AtomicFile::modificationDate(documentURL(*id)).value_or(options_.now());
        found.push_back({*id, date, options_.nameOf ? options_.nameOf(*document) : std::nullopt});
    }
    if (found.empty()) return {};
    // The name the user gave it: the damaged index, else the document itself (profiles carry
    // theirs), else the index's backup, which holds the list before its last change.
    std::unordered_map<Uuid, std::string> inIndex, inBackup;
    // Both files are read from their usual places, which is why `loadIndex` calls this before it
    // moves a damaged index aside.
    collectNames(AtomicFile::parseFile(indexURL()), options_.listKey, inIndex);
    collectNames(AtomicFile::parseFile(AtomicFile::backupURL(indexURL())), options_.listKey, inBackup);
    // Oldest first, so that when several documents wish for the same name the oldest has first
    // claim to it. The stable sort keeps documents with equal dates in the order they were found.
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
        // Each name given out is taken for the next one, so two documents that both fall back to
        // "Recovered" do not end up alike.
        taken.push_back(name);
        unlisted.push_back(LibraryEntry{f.id, std::move(name), f.date});
    }
    return unlisted;
}

// Restores the rule that the active identifier names a listed entry and is empty only when the
// list is. It changes memory alone; writing the index is up to the caller.
void DocumentStore::repairActive() {
    if (!state_.activeID || !entry(*state_.activeID))
        state_.activeID =
            state_.entries.empty() ? std::nullopt : std::optional<Uuid>(state_.entries.front().id);
}

std::vector<LibraryEntry>::iterator DocumentStore::find(const Uuid& id) {
    return std::find_if(state_.entries.begin(), state_.entries.end(),
                        [&](const LibraryEntry& e) { return e.id == id; });
}

// The pointer leads into `state_.entries`, so it must not be kept across a change to the list:
// `commit` replaces the whole vector.
const LibraryEntry* DocumentStore::entry(const Uuid& id) const {
    auto it = std::find_if(state_.entries.begin(), state_.entries.end(),
                           [&](const LibraryEntry& e) { return e.id == id; });
    return it == state_.entries.end() ? nullptr : &*it;
}

std::string DocumentStore::uniqueName(std::string_view wished, const std::optional<Uuid>& excluding) const {
    std::vector<std::string> names;
    // The excluded entry does not compete with itself, so renaming an entry to the name it already
    // has leaves that name as it is.
    for (const LibraryEntry& e : state_.entries)
        if (!excluding || e.id != *excluding) names.push_back(e.name);
    return LibraryNaming::unique(wished, names, options_.fallbackName);
}

// Loads through the caller's `decode` and deals with damage on the way. `encodeRead` must return
// what `decode` last kept, because that is written in place of a damaged file. An unlisted
// identifier returns without calling either.
void DocumentStore::loadChecked(const Uuid& id, const std::function<bool(const Json&)>& decode,
                                const std::function<Json()>& encodeRead) {
    if (!entry(id)) return;
    auto reading = DocumentReading::read(documentURL(id), options_.accept, decode);
    if (!reading.opened) {
        // `save` refuses to replace a file that is neither in `read_` nor written by this run, so
        // forgetting the identifier protects a document that could not be opened.
        read_.erase(id);
        return;
    }
    // Set before `keepDamaged`, which takes it back when a damaged file cannot be moved aside.
    read_.insert(id);
    if (reading.decoded && reading.damaged()) keepDamaged(id, reading, encodeRead);
}

// Moves the damaged files aside, writes what was read in their place and records the damage. The
// entry must be listed, as `loadChecked` has made sure, because its name is read without a check.
void DocumentStore::keepDamaged(const Uuid& id, const DocumentReading& reading,
                                const std::function<Json()>& encodeRead) {
    DocumentDamage damage;
    damage.id = id;
    damage.name = entry(id)->name;
    damage.previousVersionOpened = reading.previousVersionOpened;
    for (const std::string& path : reading.leftOut)
        damage.lost.push_back(options_.describe ? options_.describe(*reading.opened, path) : path);
    damage.leftOut = reading.leftOut;
    const fs::path target = documentURL(id);
    const std::vector<fs::path> damaged = reading.damagedFiles(target);
    // Moving comes before writing, or the new file would replace the very bytes that are to be
    // kept.
    moveAside(damaged, damage);
    if (damage.notMoved.empty()) {
        // Until the first save the kept file would be the only copy of what the user sees, and
        // nothing would point at it: what was read takes its place now.
        auto bytes = AtomicFile::encode(encodeRead());
        // A failure to encode is turned into the same result type as a failed write, so one branch
        // below handles both.
        auto written = bytes ? AtomicFile::write(*bytes, target, *options_.ops)
                             : std::expected<void, AtomicFileError>(std::unexpected(bytes.error()));
        // Remembering the bytes lets a following `save` of the same content return without writing
        // again.
        if (written)
            lastWritten_[id] = std::move(*bytes);
        else
            documentStoreLog().error(fmt::format("Couldn't write what was read of {} in its place: {}",
                                                 target.string(), written.error().message()));
    } else {
        // What could not be moved aside must not be saved over either.
        read_.erase(id);
    }
    record(std::move(damage), target);
}

// For a listed document that could not be opened at all. The result tells whether its place is
// free for a new one: true when whatever was there has been moved aside, or nothing was there. An
// unlisted identifier gives false and records nothing.
bool DocumentStore::keepUnreadable(const Uuid& id) {
    const LibraryEntry* listed = entry(id);
    if (!listed) return false;
    DocumentDamage damage;
    damage.id = id;
    damage.name = listed->name;
    const fs::path target = documentURL(id);
    std::vector<fs::path> there;
    std::error_code ec;
    for (const fs::path& file : {target, AtomicFile::backupURL(target)})
        if (fs::exists(fs::symlink_status(file, ec))) there.push_back(file);
    if (there.empty()) {
        damage.missing = true;
        // A copy an earlier run kept aside may be all that is left of it.
        const std::string prefix = target.filename().string() + ".unreadable-";
        std::optional<Date> newest;
        for (fs::directory_iterator it(documentsFolder(), ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            if (!it->path().filename().string().starts_with(prefix)) continue;
            auto date = AtomicFile::modificationDate(it->path());
            // The first copy is taken even without a date, so that there is something to point at;
            // after that only a newer dated one replaces it. Dates 3, 7, 5 end with the copy of 7.
            if (!damage.earlierCopy || (date && (!newest || *date > *newest))) {
                damage.earlierCopy = it->path();
                newest = date;
            }
        }
    } else {
        damage.nothingRead = true;
        moveAside(there, damage);
    }
    // Worked out first, because `damage` is moved away on the next line.
    const bool free = damage.notMoved.empty();
    record(std::move(damage), target);
    return free;
}

void DocumentStore::moveAside(const std::vector<fs::path>& files, DocumentDamage& damage) const {
    std::error_code ec;
    for (const fs::path& file : files) {
        // Callers may name a backup that does not exist; it is then neither kept nor counted as
        // failed.
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        if (auto kept = AtomicFile::keepAside(file, options_.now(), *options_.ops))
            damage.keptAs.push_back(std::move(*kept));
        else
            damage.notMoved.push_back(file);
    }
}

// Every piece of damage this run finds passes through here: it is logged, put on disk for the next
// start, and queued for the caller.
void DocumentStore::record(DocumentDamage damage, const fs::path& file) {
    std::string line = fmt::format("{} {}", damage.kind == DocumentDamage::Kind::index ? "Index" : "Document",
                                   file.string());
    if (!damage.name.empty()) line += fmt::format(" (“{}”)", damage.name);
    if (damage.missing) line += " is missing, and so is its backup";
    if (damage.nothingRead) line += " couldn't be read, nor its backup";
    if (damage.previousVersionOpened) line += " couldn't be read; opened its backup";
    if (!damage.leftOut.empty()) line += " read without " + json::joinedPaths(damage.leftOut);
    auto names = [](const std::vector<fs::path>& files) {
        std::string text;
        for (const fs::path& each : files)
            text += (text.empty() ? "" : ", ") + each.filename().string();
        return text;
    };
    if (!damage.keptAs.empty()) line += "; kept aside as " + names(damage.keptAs);
    if (!damage.notMoved.empty())
        line += fmt::format("; couldn't move {} aside, so it is not saved over", names(damage.notMoved));
    if (damage.earlierCopy) line += "; an earlier run kept " + damage.earlierCopy->filename().string();
    documentStoreLog().error(line);
    // A run that ends before it can tell the user (killed, or crashed) leaves it for the next start.
    untold_.push_back(damage);
    // Written at once rather than at the end of the run, since a run that is killed gets no later
    // chance.
    writeUntoldDamage();
    damage_.push_back(std::move(damage));
}

// Plain loading without a damage report. It still updates `read_`, so a document that fails to
// load here cannot be replaced by `save` unless this run wrote it.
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
    // Unchanged content costs no write and keeps its date. Only writes fill `lastWritten_`, so the
    // first `save` after a plain `load` writes even when nothing changed.
    if (last != lastWritten_.end() && last->second == *bytes) return {};
    // A file that is there but was neither read nor written by this run may hold something the
    // caller has never seen, so it is not replaced. If no file is there, the save goes ahead.
    if (last == lastWritten_.end() && !read_.contains(id) && AtomicFile::exists(documentURL(id)))
        return std::unexpected(LibraryError::of(LibraryError::Kind::unreadable));
    if (auto written = AtomicFile::write(*bytes, documentURL(id), *options_.ops); !written)
        return std::unexpected(LibraryError::writing(std::move(written.error())));
    lastWritten_[id] = std::move(*bytes);
    it->modified = options_.now();
    // The index is not rewritten for every save. If the run ends before `flush`, `loadIndex` takes
    // the newer date from the document's file.
    indexDirty_ = true;
    return {};
}

// `writeIndex` writes whatever `state_` holds, so the new state goes in first and the previous one
// is put back if the write fails. Iterators and pointers into the old entries are invalid after a
// successful commit.
std::expected<void, LibraryError> DocumentStore::commit(State next) {
    State previous = std::exchange(state_, std::move(next));
    if (auto written = writeIndex(); !written) {
        state_ = std::move(previous);
        return written;
    }
    return {};
}

// The document is written before the index, so the index never names a file that was not yet
// written. The new entry becomes active only when there was no active one.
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
        // Without this the document would stay behind unlisted, and the next start would list it
        // although the caller was told that inserting it failed.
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
    // Compared after `uniqueName`, so a wish that leads back to the present name writes nothing.
    if (name == it->name) return {};
    State next = state_;
    // `it` points into `state_`, so its position is carried over to the copy. Only the index
    // changes; the document's file is not touched.
    next.entries[static_cast<std::size_t>(it - state_.entries.begin())].name = std::move(name);
    return commit(std::move(next));
}

std::expected<void, LibraryError> DocumentStore::remove(const Uuid& id) {
    auto it = find(id);
    if (it == state_.entries.end()) return std::unexpected(LibraryError::of(LibraryError::Kind::notFound));
    // Keeps at least one document in the library, which also means `next.entries` below cannot be
    // empty.
    if (state_.entries.size() < 2)
        return std::unexpected(LibraryError::of(LibraryError::Kind::cannotDeleteLast));
    const auto position = static_cast<std::size_t>(it - state_.entries.begin());
    State next = state_;
    next.entries.erase(next.entries.begin() + static_cast<std::ptrdiff_t>(position));
    // The entry that moves into the gap takes over, or the new last one when the end was removed.
    // Of A, B, C, removing B (position 1) activates C, while removing C (position 2, capped to 1)
    // activates B.
    if (next.activeID == id) next.activeID = next.entries[std::min(position, next.entries.size() - 1)].id;
    if (auto committed = commit(std::move(next)); !committed) return committed;
    // The file goes only after the index has been written, so a failed commit leaves both the
    // entry and its document in place.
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
    // Cleared only after a successful write, so a failed one is tried again by the next `flush`.
    indexDirty_ = false;
    return {};
}

// Writes pending dates to the index and drops the damage kept for the next start. Damage already
// queued in `damage_` stays there for the caller.
std::expected<void, LibraryError> DocumentStore::flush() {
    if (!untold_.empty()) {
        // From here on the recorded damage no longer counts as untold; without removing the file,
        // the next start would report it again as coming from a run that ended early.
        untold_.clear();
        (void)options_.ops->unlink(untoldDamageURL());
    }
    if (!indexDirty_) return {};
    return writeIndex();
}

} // namespace divezuz
