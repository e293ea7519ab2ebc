// Scene collections and studio profiles: switching, creating, duplicating, renaming, deleting,
// importing and exporting. Part of AppModel kept in its own file for size.
#include "app/model/AppModel.h"

#include "app/model/DocumentTemplates.h"

#include "VavirAzozuzOda/documents/AssetPruning.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/RegularFileRead.h"

#include <fmt/format.h>

#include <cctype>

namespace divezuz {

namespace {

// The logger is built on first call rather than at program start, so it doesn't depend on the
// order in which other statics are set up; the language makes that first construction thread-safe.
const VTLog& appModelDocumentsLog() {
    static const VTLog instance("documents");
    return instance;
}

std::string unreadableMessage() {
    return LibraryError::of(LibraryError::Kind::unreadable).message();
}

// Takes its cause by value and moves it into the DocumentError, so library, bundle and file errors
// can all leave the import and export methods as one error type.
DocumentError failed(auto cause) {
    return DocumentError{std::move(cause)};
}

// A read error keeps the path beside its cause, so the caller's message can name the file. The
// result is already a DocumentError and must not go through failed() again, which is why
// importProfile passes it on as it is.
std::expected<Bytes, DocumentError> readFile(const std::filesystem::path& path) {
    auto text = readRegularFile(path);
    if (!text) return std::unexpected(failed(DocumentError::Unreadable{path, text.error()}));
    return Bytes(text->begin(), text->end());
}

/// At most this many lost parts are named in the alert; the log names them all.
constexpr std::size_t namedLostParts = 6;

/// “a”, “a” and “b”, “a”, “b” and “c”.
std::string quotedNames(const std::vector<std::filesystem::path>& files) {
    // The separator is chosen before each name. With three files, i = 0 gets none, i = 1 gets a
    // comma and i = 2 gets “ and ”, because 2 + 1 equals the size. A single file matches the first
    // case and is only quoted; an empty list gives an empty string.
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i)
        text += fmt::format("{}“{}”",
                            i == 0                  ? ""
                            : i + 1 == files.size() ? " and "
                                                    : ", ",
                            files[i].filename().string());
    return text;
}

// Builds one alert in stages: what happened to the document, which parts were lost, where the
// damaged files are now, and whether an earlier run found it. The later sentences are appended to
// the text, so each must begin with a space.
std::string damageMessage(const DocumentDamage& damage, bool collection) {
    // Damage to an index concerns the list of documents, not one document, so damage.name is used
    // only when this is false.
    const bool index = damage.kind == DocumentDamage::Kind::index;
    const std::string what =
        index ? (collection ? "The list of scene collections" : "The list of profiles")
              : fmt::format("The {} “{}”", collection ? "scene collection" : "profile", damage.name);
    const std::string stead = collection ? "a new collection opened in its place"
                                         : "the profile starts over with the saved settings";
    std::string text;
    // The order of these tests matters: a missing file is reported as missing even if nothingRead
    // is set as well. The last branch covers a document that opened from its previous version with
    // nothing left out.
    if (damage.missing)
        text = fmt::format("{} wasn’t found, so {}.", what, stead);
    else if (damage.nothingRead)
        text = index ? fmt::format("{} couldn’t be read, so it was made again from the {} in its folder.",
                                   what, collection ? "collections" : "profiles")
                     : fmt::format("{} couldn’t be read, so {}.", what, stead);
    else if (damage.leftOut.empty())
        text = fmt::format("{} couldn’t be read, so its previous saved version opened.", what);
    // Left-out parts replace the sentence chosen above instead of adding to it, since this wording
    // also says whether the previous version opened.
    if (!damage.leftOut.empty()) {
        std::string lost;
        for (std::size_t i = 0; i < damage.lost.size() && i < namedLostParts; ++i)
            lost += (i == 0 ? "" : "; ") + damage.lost[i];
        // With 8 lost parts the loop names the first 6 and this adds “; and 2 more”. With exactly
        // 6 nothing is added.
        if (damage.lost.size() > namedLostParts)
            lost += fmt::format("; and {} more", damage.lost.size() - namedLostParts);
        // The subject moves into the middle of the sentence here, so its first letter is lowered:
        // “The list of profiles” becomes “the list of profiles”. Changing one byte is enough
        // because each form of the subject starts with the ASCII letter T.
        text = fmt::format("Parts of {}{} couldn’t be read and were left out or set to their defaults: {}.",
                           std::string(1, static_cast<char>(std::tolower(what[0]))) + what.substr(1),
                           damage.previousVersionOpened ? " (its previous saved version opened)" : "", lost);
    }
    // Only what really happened to each damaged file is said.
    const auto folder = [&](const std::vector<std::filesystem::path>& files) {
        // Names the folder of the first file for the whole list and needs at least one file; both
        // callers check for an empty list first.
        return files.front().parent_path().string();
    };
    if (!damage.keptAs.empty())
        text += fmt::format(" The damaged {} kept as {} in {}.",
                            damage.keptAs.size() == 1 ? "file was" : "files were", quotedNames(damage.keptAs),
                            folder(damage.keptAs));
    // A file that could not be moved is still at its own path, so for a document the sentence adds
    // that it won't be saved over. An index gets no such promise.
    if (!damage.notMoved.empty())
        text += fmt::format(" {} couldn’t be moved aside, so {} stays where it is in {}{}.",
                            quotedNames(damage.notMoved), damage.notMoved.size() == 1 ? "it" : "each",
                            folder(damage.notMoved), index ? "" : " and won’t be saved over");
    if (damage.earlierCopy)
        text +=
            fmt::format(" An earlier copy, kept aside when it couldn’t be read, is “{}” in {}.",
                        damage.earlierCopy->filename().string(), damage.earlierCopy->parent_path().string());
    // The run that found it may have ended before anyone saw it.
    if (damage.earlierRun) text = "Divezuz didn’t close normally last time, after finding this: " + text;
    return text;
}

} // namespace

// The revision is raised before notify, so whoever handles the change already sees the new number.
// Some operations call this twice, for instance newCollection through switchCollection, so the
// revision shows that something changed, not how many operations ran.
void AppModel::bumpDocumentsRevision() {
    // Every document operation ends here; what it opened damaged is told now.
    tellDocumentDamage(DocumentLibrary::collections);
    tellDocumentDamage(DocumentLibrary::profiles);
    ++documentsRevision_;
    notify(ModelChange::documents);
}

// Adds one start alert for each damage record the library hands over. The export methods call it
// directly, since they may come upon damage while reading but don't change the library and need no
// new revision.
void AppModel::tellDocumentDamage(DocumentLibrary library) {
    const bool collections = library == DocumentLibrary::collections;
    auto damage = collections ? collections_->takeDamage() : profiles_->takeDamage();
    for (const DocumentDamage& each : damage)
        addStartAlert(damageMessage(each, collections));
}

// Bundle import and asset pruning are both given this one folder, which is why deleteCollection
// has to gather every remaining collection before it prunes.
std::filesystem::path AppModel::assetsFolder() const {
    return persistence_->folder() / "Assets";
}

// The revision is raised after a failed rename too, so views showing the typed name get a
// notification to read the stored one again.
void AppModel::renameEntry(const Uuid& id, std::string_view name, DocumentLibrary library) {
    auto renamed = library == DocumentLibrary::collections ? collections_->rename(id, name)
                                                           : profiles_->rename(id, name);
    if (!renamed) setAlertMessage(renamed.error().message());
    bumpDocumentsRevision();
}

// MARK: scene collections

void AppModel::openCollection(SceneCollection collection) {
    // The selection and the undo history refer to layers of the collection being left. The
    // selection is cleared before the contents change and the history after, so neither carries
    // over into the new document.
    setSelectedItemID(std::nullopt);
    setCollectionUnrecorded(std::move(collection));
    clearHistory();
}

// The order protects both documents. The current collection is saved while it is still the active
// one, and the target is loaded before setActive, so an unreadable target leaves the present
// collection open and active. A failure at any step returns with the contents unchanged.
void AppModel::switchCollection(const Uuid& id) {
    if (collections_->activeID() == id) return;
    if (!saveCurrentCollection()) return;
    auto loaded = collections_->load(id);
    if (!loaded) {
        setAlertMessage(unreadableMessage());
        return;
    }
    if (auto active = collections_->setActive(id); !active) {
        setAlertMessage(active.error().message());
        return;
    }
    collectionStandIn_ = false;
    openCollection(std::move(*loaded));
    bumpDocumentsRevision();
}

// Creating and opening are separate steps. If switchCollection stops early, for example because
// the current collection can't be saved, the new one stays in the library unopened, and the call
// below still announces it.
void AppModel::newCollection(std::string_view name) {
    if (auto created = collections_->create(name, newCollectionTemplate()))
        switchCollection(*created);
    else
        setAlertMessage(created.error().message());
    bumpDocumentsRevision();
}

void AppModel::duplicateCollection(const Uuid& id, std::string_view name) {
    // The copy is made from the stored document, so the open one must be on disk first.
    if (!saveCurrentCollection()) return;
    // The result has two levels: an error raises an alert, a value without an id does nothing
    // more, and a value with an id is opened.
    auto copy = collections_->duplicate(id, name);
    if (!copy)
        setAlertMessage(copy.error().message());
    else if (*copy)
        switchCollection(**copy);
    bumpDocumentsRevision();
}

void AppModel::renameCollection(const Uuid& id, std::string_view name) {
    renameEntry(id, name, DocumentLibrary::collections);
}

void AppModel::deleteCollection(const Uuid& id) {
    // Read before remove, because afterwards activeID already names the successor.
    const bool wasOpen = collections_->activeID() == id;
    if (auto removed = collections_->remove(id); !removed) {
        setAlertMessage(removed.error().message());
        return;
    }
    if (wasOpen) {
        const auto& successor = collections_->activeID();
        auto loaded = successor ? collections_->load(*successor) : std::nullopt;
        collectionStandIn_ = !loaded;
        if (!loaded) {
            // Keeping the deleted contents open would save them into the successor's file.
            const LibraryEntry* entry = collections_->activeEntry();
            appModelDocumentsLog().error(
                "The collection that follows a deleted one could not be read; a stand-in is open");
            setAlertMessage(
                fmt::format("The scene collection “{}” couldn’t be read. A new collection is open "
                            "in its place and won’t be saved over it.",
                            entry ? entry->name : std::string(CollectionLibrary::fallbackName)));
        }
        openCollection(loaded ? std::move(*loaded) : newCollectionTemplate());
    }

    // The open collection counts as it is now, saved or not.
    std::vector<std::optional<SceneCollection>> collections;
    for (const LibraryEntry& entry : collections_->entries())
        collections.push_back(entry.id == collections_->activeID() && !collectionStandIn_
                                  ? std::optional(*collection_)
                                  : collections_->loadWhole(entry.id));
    AssetPruning::prune(assetsFolder(), collections);
    bumpDocumentsRevision();
}

std::expected<Uuid, DocumentError> AppModel::importCollection(const std::filesystem::path& bundle) {
    // The bundle is unpacked first and the library entry made from its result. The imported
    // collection isn't opened: the caller gets its id and may switch to it. Errors are returned
    // instead of shown as an alert.
    auto imported = SceneCollectionBundle::importBundle(bundle, assetsFolder());
    if (!imported) return std::unexpected(failed(imported.error()));
    auto created = collections_->create(imported->name, imported->collection);
    if (!created) return std::unexpected(failed(created.error()));
    bumpDocumentsRevision();
    return *created;
}

std::expected<SceneCollectionBundle::ExportReport, DocumentError>
AppModel::exportCollection(const Uuid& id, const std::filesystem::path& folder) {
    // The export reads the stored document, so the open collection is written first; if that
    // fails, nothing is exported.
    if (collections_->activeID() == id)
        if (auto saved = writeCurrentCollection(); !saved) return std::unexpected(failed(saved.error()));
    auto collection = collections_->load(id);
    const LibraryEntry* entry = collections_->entry(id);
    if (!collection || !entry) return std::unexpected(failed(LibraryError::of(LibraryError::Kind::notFound)));
    // Page addresses often carry a widget's token; a bundle is for other people.
    for (SourceDescriptor& source : collection->sources)
        if (source.browser) source.browser->url = ProfileExport::scrubbedServerURL(source.browser->url);
    // Told before the bundle is written, so damage found by the load above is reported even if the
    // export then fails.
    tellDocumentDamage(DocumentLibrary::collections);
    auto exported =
        SceneCollectionBundle::exportBundle(*collection, entry->name, folder, engine_->resolveFile());
    if (!exported) return std::unexpected(failed(exported.error()));
    return std::move(*exported);
}

// MARK: profiles

void AppModel::applyProfile(const StudioProfile& profile) {
    // Loading a profile is not an edit, so its settings and destinations are applied with the
    // history suspended; otherwise undo could bring back parts of the previous profile.
    withHistorySuspended([&] {
        updateSettings([&](Settings& s) { s.encoding = profile.encoding; });
        updateSettings([&](Settings& s) { s.recordingEnabled = profile.recordingEnabled; });
        updateSettings([&](Settings& s) { s.recording = profile.recording; });
        updateSettings([&](Settings& s) { s.master = profile.master; });
        setDestinations(profile.destinations);
    });
    // Runs after setDestinations, so the keys looked up belong to the new list. Destinations
    // without a stored key are skipped.
    for (const Destination& destination : destinations_)
        if (auto key = keyStore_->key(destination.id)) Redaction::registerSecret(*key);
}

void AppModel::switchProfile(const Uuid& id) {
    // Nothing happens during a session, because applying a profile replaces the encoding and
    // destinations. After that the steps follow switchCollection: save, load, set active, and only
    // then apply.
    if (hasSession() || profiles_->activeID() == id) return;
    if (!saveCurrentProfile()) return;
    auto loaded = profiles_->load(id);
    if (!loaded) {
        setAlertMessage(unreadableMessage());
        return;
    }
    if (auto active = profiles_->setActive(id); !active) {
        setAlertMessage(active.error().message());
        return;
    }
    profileStandIn_ = false;
    applyProfile(*loaded);
    clearHistory();
    bumpDocumentsRevision();
}

void AppModel::newProfile(std::string_view name) {
    // Checked here as well as in switchProfile; otherwise a profile would be created during a
    // session and then not opened.
    if (hasSession()) return;
    if (auto created = profiles_->create(name, newProfileTemplate(settings_.encoding)))
        switchProfile(*created);
    else
        setAlertMessage(created.error().message());
    bumpDocumentsRevision();
}

void AppModel::duplicateProfile(const Uuid& id, std::string_view name) {
    if (hasSession()) return;
    // The copy is made from the stored profile, so unsaved changes to the open one have to be
    // written first.
    if (!saveCurrentProfile()) return;
    auto copy = profiles_->duplicate(id, name, keyStore_.get());
    if (!copy)
        setAlertMessage(copy.error().message());
    else if (*copy)
        switchProfile(**copy);
    bumpDocumentsRevision();
}

void AppModel::renameProfile(const Uuid& id, std::string_view name) {
    renameEntry(id, name, DocumentLibrary::profiles);
}

void AppModel::deleteProfile(const Uuid& id) {
    const bool wasOpen = profiles_->activeID() == id;
    // Only the open profile is protected while live; another one can still be deleted then.
    if (wasOpen && isLive()) return;
    if (auto removed = profiles_->remove(id, keyStore_.get()); !removed) {
        setAlertMessage(removed.error().message());
        return;
    }
    if (wasOpen) {
        const auto& successor = profiles_->activeID();
        auto loaded = successor ? profiles_->load(*successor) : std::nullopt;
        profileStandIn_ = !loaded;
        if (!loaded) {
            const LibraryEntry* entry = profiles_->activeEntry();
            appModelDocumentsLog().error(
                "The profile that follows a deleted one could not be read; a stand-in is open");
            setAlertMessage(
                fmt::format("The profile “{}” couldn’t be read. A new profile is open in its place "
                            "and won’t be saved over it.",
                            entry ? entry->name : std::string(StudioProfile::fallbackName)));
        }
        applyProfile(loaded ? *loaded : newProfileTemplate(settings_.encoding));
        clearHistory();
    }
    bumpDocumentsRevision();
}

std::expected<Uuid, DocumentError> AppModel::importProfile(const std::filesystem::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return std::unexpected(bytes.error());
    auto imported = profiles_->importProfile(*bytes);
    if (!imported) return std::unexpected(failed(imported.error()));
    // A successful call can still carry no id, which is reported as an unreadable file.
    if (!*imported) return std::unexpected(failed(LibraryError::of(LibraryError::Kind::unreadable)));
    bumpDocumentsRevision();
    return **imported;
}

std::expected<void, DocumentError> AppModel::exportProfile(const Uuid& id,
                                                           const std::filesystem::path& file) {
    if (profiles_->activeID() == id)
        if (auto saved = writeCurrentProfile(); !saved) return std::unexpected(failed(saved.error()));
    // A profile not opened in this run has keys the redaction has not heard of yet; the export masks
    // only what it knows.
    if (auto profile = profiles_->load(id))
        for (const Destination& destination : profile->destinations)
            if (auto key = keyStore_->key(destination.id)) Redaction::registerSecret(*key);
    auto bytes = profiles_->exportProfile(id);
    // Comes before the error check, so damage found while reading is told even when the export
    // fails.
    tellDocumentDamage(DocumentLibrary::profiles);
    if (!bytes) return std::unexpected(failed(bytes.error()));
    if (auto written = writeFileAtomically(file, *bytes); !written)
        return std::unexpected(failed(written.error()));
    return {};
}

} // namespace divezuz
