/*
 * Converts the library's documents between their C++ types and JSON through one field list per
 * type. Each list is a generic lambda that takes the reader or writer as `io` and the object as
 * second argument, so a type that goes both ways names its members once for both directions. The
 * decode functions hand a list to `json::readFields`, with prepared defaults where a plain default
 * object would not do, and the `toJson` functions hand the same list to `json::writeFields`.
 * Damage reports take a detour through a text-only form, and the index's list is built at run time
 * because the name of one member depends on the library.
 */
#include "VavirAzozuzOda/documents/DocumentsJson.h"

#include "VavirAzozuzOda/destinations/DestinationsJson.h"
#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "VavirAzozuzOda/recording/RecordingJson.h"
#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// Renaming a string here cuts off values already saved under the old name: they then read as
// missing and fall back to the defaults set in `decodeStudioProfile`.
constexpr auto studioProfileFields = [](auto& io, auto& p) {
    io.field("id", p.id);
    io.field("name", p.name);
    io.field("encoding", p.encoding, decodeEncodingSettings);
    io.field("recordingEnabled", p.recordingEnabled);
    io.field("destinations", p.destinations, decodeDestination);
    io.field("recording", p.recording, decodeRecordingSettings);
    io.field("master", p.master, decodeMasterSettings);
};

// `required` makes the whole read fail when a member is absent or has the wrong type, so a bare
// profile without its wrapper is not taken for an envelope.
constexpr auto envelopeFields = [](auto& io, auto& e) {
    io.required("format", e.format);
    io.required("version", e.version);
    io.required("profile", e.profile, decodeStudioProfile);
};

// Only the id is required, since no default could tie an entry to its document.
constexpr auto libraryEntryFields = [](auto& io, auto& entry) {
    io.required("id", entry.id);
    io.field("name", entry.name);
    io.field("modified", entry.modified);
};

// A function rather than a constant like its neighbours: the list's member name comes from
// `listKey`, and the returned lambda carries it along in `list`.
auto libraryIndexFields(std::string_view listKey) {
    return [list = LibraryIndexFile::listMember(listKey)](auto& io, auto& index) {
        io.field("version", index.version);
        io.field(list, index.entries, decodeLibraryEntry);
        io.field("activeID", index.activeID);
    };
}

// The collection is the one member with no usable substitute; the others keep the manifest's own
// defaults when absent.
constexpr auto manifestFields = [](auto& io, auto& m) {
    io.field("format", m.format);
    io.field("version", m.version);
    io.field("name", m.name);
    io.required("collection", m.collection, decodeSceneCollection);
};

/// `DocumentDamage` with its paths as text, the form it is kept in.
struct DamageForm {
    // Stands when a report has no readable kind, and matches the fallback in
    // `decodeDocumentDamage`.
    std::string kind = "document";
    Uuid id;
    std::string name;
    bool previousVersionOpened = false;
    bool nothingRead = false;
    bool missing = false;
    std::vector<std::string> leftOut, lost, keptAs, notMoved;
    std::optional<std::string> earlierCopy;
};

constexpr auto damageFields = [](auto& io, auto& d) {
    io.field("kind", d.kind);
    io.field("id", d.id);
    io.field("name", d.name);
    io.field("previousVersionOpened", d.previousVersionOpened);
    io.field("nothingRead", d.nothingRead);
    io.field("missing", d.missing);
    io.field("leftOut", d.leftOut);
    io.field("lost", d.lost);
    io.field("keptAs", d.keptAs);
    io.field("notMoved", d.notMoved);
    io.field("earlierCopy", d.earlierCopy);
};

// Together with `textPaths` this carries the path lists across the text form, keeping their order
// and length.
std::vector<std::string> pathTexts(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths)
        texts.push_back(path.string());
    return texts;
}

std::vector<std::filesystem::path> textPaths(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

// Used for reading only, so it has no `toJson` counterpart.
constexpr auto legacySettingsFields = [](auto& io, auto& s) {
    io.field("encoding", s.encoding, decodeEncodingSettings);
    io.field("recordingEnabled", s.recordingEnabled);
};
} // namespace

std::expected<StudioProfile, JsonError> decodeStudioProfile(const Json& value) {
    StudioProfile defaults;
    // Set before reading so that a readable id in the JSON replaces it. Without one, decoding the
    // same JSON twice gives two different ids, so a caller that needs a stable id must keep the
    // decoded profile.
    defaults.id = Uuid::random();
    defaults.name = std::string(StudioProfile::fallbackName);
    return json::readFields(value, studioProfileFields, json::Reading::lenient, std::move(defaults));
}
Json toJson(const StudioProfile& profile) {
    return json::writeFields(profile, studioProfileFields);
}

std::expected<ProfileEnvelope, JsonError> decodeProfileEnvelope(const Json& value) {
    return json::readFields<ProfileEnvelope>(value, envelopeFields, json::Reading::lenient);
}
Json toJson(const ProfileEnvelope& envelope) {
    return json::writeFields(envelope, envelopeFields);
}

std::expected<LibraryEntry, JsonError> decodeLibraryEntry(const Json& value) {
    LibraryEntry defaults;
    // The id gets no default here, because the field list refuses an entry without one.
    defaults.name = "Untitled";
    return json::readFields(value, libraryEntryFields, json::Reading::lenient, std::move(defaults));
}
Json toJson(const LibraryEntry& entry) {
    return json::writeFields(entry, libraryEntryFields);
}

std::expected<LibraryIndexFile, JsonError> decodeLibraryIndexFile(const Json& value,
                                                                  std::string_view listKey) {
    auto index =
        json::readFields<LibraryIndexFile>(value, libraryIndexFields(listKey), json::Reading::lenient);
    // A list member that is there but null or no list still says the library has a list: an empty one.
    if (index && !index->entries && value.contains(std::string(LibraryIndexFile::listMember(listKey))))
        index->entries.emplace();
    return index;
}
Json toJson(const LibraryIndexFile& index, std::string_view listKey) {
    // Works on a copy because version and entries are adjusted for writing: an index read with
    // version 3 is written with 1, and the caller's object keeps its 3.
    LibraryIndexFile written = index;
    written.version = 1;
    // An unset list is written as an empty one, so the difference between unset and empty does not
    // survive a round trip.
    if (!written.entries) written.entries.emplace();
    return json::writeFields(written, libraryIndexFields(listKey));
}

std::expected<DocumentDamage, JsonError> decodeDocumentDamage(const Json& value) {
    auto form = json::readFields<DamageForm>(value, damageFields, json::Reading::lenient);
    if (!form) return std::unexpected(std::move(form.error()));
    DocumentDamage damage;
    // Any text other than exactly "index" counts as a document, so an unknown kind still yields a
    // report instead of an error.
    damage.kind = form->kind == "index" ? DocumentDamage::Kind::index : DocumentDamage::Kind::document;
    damage.id = form->id;
    damage.name = std::move(form->name);
    damage.previousVersionOpened = form->previousVersionOpened;
    damage.nothingRead = form->nothingRead;
    damage.missing = form->missing;
    damage.leftOut = std::move(form->leftOut);
    damage.lost = std::move(form->lost);
    damage.keptAs = textPaths(form->keptAs);
    damage.notMoved = textPaths(form->notMoved);
    // Assigned only when present, so that a report without an earlier copy stays unset rather than
    // holding an empty path.
    if (form->earlierCopy) damage.earlierCopy = *form->earlierCopy;
    return damage;
}
Json toJson(const DocumentDamage& damage) {
    DamageForm form;
    // These two words must stay the ones `decodeDocumentDamage` compares with; a changed "index"
    // would read back as a document.
    form.kind = damage.kind == DocumentDamage::Kind::index ? "index" : "document";
    form.id = damage.id;
    form.name = damage.name;
    form.previousVersionOpened = damage.previousVersionOpened;
    form.nothingRead = damage.nothingRead;
    form.missing = damage.missing;
    form.leftOut = damage.leftOut;
    form.lost = damage.lost;
    form.keptAs = pathTexts(damage.keptAs);
    form.notMoved = pathTexts(damage.notMoved);
    if (damage.earlierCopy) form.earlierCopy = damage.earlierCopy->string();
    return json::writeFields(form, damageFields);
}

std::expected<SceneCollectionBundle::Manifest, JsonError> decodeBundleManifest(const Json& value) {
    return json::readFields<SceneCollectionBundle::Manifest>(value, manifestFields, json::Reading::lenient);
}
Json toJson(const SceneCollectionBundle::Manifest& manifest) {
    return json::writeFields(manifest, manifestFields);
}

std::expected<ProfileLibrary::LegacySettings, JsonError> decodeLegacySettings(const Json& value) {
    return json::readFields<ProfileLibrary::LegacySettings>(value, legacySettingsFields,
                                                            json::Reading::lenient);
}

} // namespace divezuz
