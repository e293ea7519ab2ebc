/*
 * Holds the studio's documents, settings, undo history and alerts, and carries each change on to
 * the observers, the engine and the disk. A document setter swaps in the new value, tells the
 * observers, records an undo step unless history is suspended, and schedules one delayed save.
 * Work arriving from other threads goes through postToMain, which drops it once shutdown has
 * raised the generation. Shutdown has a fixed order: sessions end before the engine they borrow,
 * and the final save comes before the key store is let go.
 */
#include "app/model/AppModel.h"
#include "VavirAzozuzOda/destinations/DestinationsJson.h"
#include "app/model/AccountsController.h"

#include "app/model/DocumentTemplates.h"
#include "app/model/SettingsJson.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"
#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/documents/DocumentReading.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RegularFileRead.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <future>

namespace divezuz {
namespace {

const VTLog& appModelLog() {
    static const VTLog instance("model");
    return instance;
}

// Each edit restarts this wait, so a burst of edits ends in one save, 400 ms after the last of
// them.
constexpr auto saveDelay = std::chrono::milliseconds(400);

/// Any failing element makes the whole legacy list unreadable, as it always was.
std::vector<Destination> readLegacyDestinations(const std::filesystem::path& path) {
    auto text = readRegularFile(path);
    if (!text) return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<Destination> list;
    for (const Json& element : *parsed) {
        auto destination = decodeDestination(element);
        if (!destination) return {};
        list.push_back(std::move(*destination));
    }
    return list;
}

/// The collection with both scene choices cleared, for comparisons that ignore them.
bool equalIgnoringSceneChoice(const SceneCollection& a, const SceneCollection& b) {
    // When the choices already agree no copy is needed. Otherwise b's choices are put on a copy of
    // a, so that only the rest of the two collections decides.
    if (a.activeSceneID == b.activeSceneID && a.previewSceneID == b.previewSceneID) return a == b;
    SceneCollection x = a;
    x.activeSceneID = b.activeSceneID;
    x.previewSceneID = b.previewSceneID;
    return x == b;
}

// Listed in source order, so adding or reordering sources can make two lists differ as well. That
// costs little: recordEdit then only checks the monitor output once more.
std::vector<MonitoringMode> monitoringModes(const SceneCollection& collection) {
    std::vector<MonitoringMode> modes;
    modes.reserve(collection.sources.size());
    for (const auto& source : collection.sources)
        modes.push_back(source.monitoring);
    return modes;
}

// Looks through every scene and not just the active one, since a selected layer may sit in any of
// them.
bool holdsLayer(const SceneCollection& collection, const Uuid& id) {
    for (const auto& scene : collection.scenes)
        for (const auto& item : scene.items)
            if (item.id == id) return true;
    return false;
}

} // namespace

// MARK: construction

AppModel::AppModel(MainQueue& queue, AppModelOptions options)
    : queue_(queue), options_(std::move(options)), services_(options_.services.completed()),
      stopping_(std::make_shared<SessionStops>()) {}

// Two steps, because weak_from_this() stays empty until a shared_ptr owns the model: callbacks set
// up in the constructor would never reach it.
std::shared_ptr<AppModel> AppModel::make(MainQueue& queue, AppModelOptions options) {
    std::shared_ptr<AppModel> model(new AppModel(queue, std::move(options)));
    model->start();
    return model;
}

AppModel::~AppModel() {
    saveTask_.cancel();
    statsTask_.cancel();
    meterTask_.cancel();
    // A model dropped without an explicit shutdown still ends its session, stops the engine and
    // saves here.
    if (!shutDown_) shutdown();
}

// Runs once, from make(). The data folder and the settings come first because the key store, the
// renderer choice, the libraries and the first profile depend on them. The engine has to exist
// before the canvases, the audio settings and the collection can be applied to it.
void AppModel::start() {
    const auto& launch = options_.launch;
    debugFakeLive_ = launch.fakeLive.has_value();
    // A faked live timer then reads 1:02:05.
    debugFakeSince_ = queue_.wallNow().addingTimeInterval(-3725);

    // A folder given in the options wins; otherwise the launch options decide where the data
    // lives.
    persistence_ = options_.dataFolder ? std::make_unique<Persistence>(*options_.dataFolder)
                                       : std::make_unique<Persistence>(launch);
    if (const auto& problem = persistence_->problem()) {
        appModelLog().error(fmt::format("Data folder unusable, working in {} instead: {}",
                                        persistence_->folder().string(), *problem));
        alerts_.addLine(
            fmt::format("Divezuz couldn’t use its data folder ({}). This session’s changes are kept "
                        "in {} instead.",
                        *problem, persistence_->folder().string()));
    }

    // A store handed in by the caller wins. Without one, a scripted run keeps its keys in memory
    // and so leaves the user's keyring alone.
    if (options_.keyStore)
        keyStore_ = options_.keyStore;
    else if (launch.isScriptedRun())
        keyStore_ = std::make_shared<InMemoryKeyStore>();
    else
        keyStore_ =
            std::make_shared<KeychainKeyStore>("com.maridel.Rurezov.destination", "Divezuz stream key");
    // The keyring answers on the store's own thread: what it changed (a key read, a store kept or
    // refused) reaches the model's observers here.
    keyStore_->setOnChange([weak = weak_from_this(), queue = &queue_, generation = generation_] {
        // The queue and the generation are captured apart from the model, so nothing of the model
        // is touched on the store's thread; it is locked only once the main queue runs the
        // function.
        postToMain(weak, *queue, generation, [](AppModel& m) { m.notify(ModelChange::destinations); });
    });

    loadSettings();
    // The back end is chosen once per process, when the engine's first picture asks for it: the
    // preference has to be in place before the engine exists. A change in Settings waits for the
    // next start.
    rendererPreference_ =
        launch.renderer.value_or(settings_.renderer.value_or(RendererPreference::automatic));
    setRendererPreference(rendererPreference_);

    std::vector<std::shared_ptr<const SourceFactory>> factories;
    if (options_.captureFactory) factories.push_back(options_.captureFactory);
    factories.push_back(std::make_shared<SyntheticSourceFactory>());
    engine_ = MediaEngine::make(std::make_shared<CompositeSourceFactory>(std::move(factories)),
                                options_.renderClock ? options_.renderClock : RenderClock::host(),
                                options_.renderer);

    meterBank_ = std::make_unique<AudioMeterBank>();

    const auto& folder = persistence_->folder();
    // Read up front because it serves twice: a first profile takes these destinations over, and so
    // does the model itself when no profile opens.
    auto legacyDestinations = readLegacyDestinations(folder / "destinations.json");

    collections_ = std::make_unique<CollectionLibrary>(folder / "Scene Collections", *options_.fileOps);
    profiles_ = std::make_unique<ProfileLibrary>(folder / "Profiles", *options_.fileOps);
    (void)collections_->migrateIfNeeded(folder / "scenes.json", settings_.transitionMs);
    (void)profiles_->migrateIfNeeded(persistence_->settingsFile(), folder / "destinations.json");

    // Still empty after the migration means there was nothing to bring over. A failed create is
    // only logged, and start-up goes on.
    if (collections_->entries().empty())
        if (auto made = collections_->create("Main", newCollectionTemplate()); !made)
            appModelLog().error(
                fmt::format("Couldn't create the first scene collection: {}", made.error().message()));
    // The first profile takes over the encoding, recording and master values the settings file
    // held, so that an existing setup carries on unchanged.
    if (profiles_->entries().empty()) {
        StudioProfile first;
        first.encoding = settings_.encoding;
        first.recordingEnabled = settings_.recordingEnabled;
        first.recording = settings_.recording;
        first.master = settings_.master;
        first.destinations = legacyDestinations;
        if (auto made = profiles_->create("Default", first); !made)
            appModelLog().error(fmt::format("Couldn't create the first profile: {}", made.error().message()));
    }

    auto collection = loadActiveCollection();
    auto profile = loadActiveProfile();
    // The profile has the last word on these four parts; whatever the settings file held for them
    // is replaced.
    if (profile) {
        settings_.encoding = profile->encoding;
        settings_.recordingEnabled = profile->recordingEnabled;
        settings_.recording = profile->recording;
        settings_.master = profile->master;
    }
    // The shared collection is never changed in place. Each edit swaps in a new object, which lets
    // an undo snapshot hold the old one by pointer.
    collection_ = std::make_shared<const SceneCollection>(collection ? std::move(*collection)
                                                                     : newCollectionTemplate());
    destinations_ = profile ? profile->destinations : legacyDestinations;

    // Keys the store can already give are made known to the log's redaction before the engine and
    // the accounts start.
    for (const auto& destination : destinations_)
        if (auto key = keyStore_->key(destination.id)) Redaction::registerSecret(*key);
    // What opened in place of a document that could not be read takes its place on disk at once: a
    // run that ends before its first save must not leave the entry without a document, for the next
    // start to fill silently.
    if (!collection) (void)writeCurrentCollection();
    if (!profile) (void)writeCurrentProfile();

    // Canvas sizes and the master bus are in place before the first apply and the two starts, so
    // the compositor and the mixer begin with the loaded values.
    configureCanvases();
    applyAudioSettings(nullptr);
    engine_->apply(*collection_);
    // Both start from the same origin ticks, which gives pictures and sound one common time base.
    engine_->compositor().start(engine_->originTicks());
    engine_->mixer().start(engine_->originTicks());
    updateMonitorOutput();

    services_.rating->countLaunch();
    // The cap is at least 1, even if the thermal state allows 0 frames per second.
    services_.preview->setFrameRateCap(std::max(1, services_.thermal->previewFPS()));
    services_.preview->recomputePreviewDemand();
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto generation = generation_;
    services_.thermal->setOnChange([weak, generation](ThermalLevel level, bool lowPower) {
        if (auto model = weak.lock())
            model->postToMain(generation,
                              [level, lowPower](AppModel& m) { m.thermalChanged(level, lowPower); });
    });
    // Read after the callback is set: a change from here on is either seen by these two reads or
    // posted, so none falls in between.
    thermalLevel_ = services_.thermal->level();
    lowPower_ = services_.thermal->lowPower();
    scheduleStatsTick();
    scheduleMeterPoll();
    accounts_ = AccountsController::make(queue_, options_.accounts, *keyStore_, weak_from_this());

    // Opening the documents is no edit, so the first undo cannot step back to before they were
    // loaded.
    history_.clear();
    undoLabel_.reset();
    redoLabel_.reset();
}

// Without a file the defaults stay. Otherwise it ends in one of four ways: the file opens whole,
// its backup stands in, some fields go back to defaults, or nothing opens and the defaults apply
// throughout. In the last three the damaged files are put aside if possible and a start-up alert
// tells the user.
void AppModel::loadSettings() {
    const auto file = persistence_->settingsFile();
    if (!AtomicFile::exists(file)) return; // a first launch
    // The file, else its backup, read as every document is: a file that reads only in part gives way to
    // a backup that reads whole. Something that is there but is no file that can be read (a folder, a
    // FIFO, one far too large) is damage too.
    std::optional<Settings> read;
    // The first function lets only a JSON object pass as settings. The second accepts whatever
    // object it gets, with defaults standing in for one that does not decode.
    auto reading = DocumentReading::read(
        file, [](const Json& v) { return v.is_object(); },
        [&](const Json& v) {
            read = decodeSettings(v).value_or(Settings{});
            return true;
        });
    if (read) settings_ = std::move(*read);
    if (reading.opened && !reading.damaged()) return;
    // The files that hold what did not open go aside before anything saves over them; a backup that
    // stood in whole is the good copy and stays where it is.
    auto keptAs = keepAside(reading.opened ? reading.damagedFiles(file)
                                           : std::vector{file, AtomicFile::backupURL(file)});
    // Without a kept file to name, the messages name the settings file itself.
    const std::string where = keptAs ? *keptAs : file.filename().string();
    if (!reading.opened) {
        appModelLog().error(fmt::format(
            "Settings file {} unreadable; kept aside as {}; starting from defaults", file.string(), where));
        addStartAlert(
            fmt::format("The settings couldn’t be read, so Divezuz started with its default settings. "
                        "The damaged file was kept as “{}” in {}.",
                        where, persistence_->folder().string()));
        // Nothing is written on this path; the defaults reach the disk with the first regular
        // save.
        return;
    }
    // Damage with no field left out means that the backup opened whole in the file's place.
    if (reading.leftOut.empty()) {
        appModelLog().error(fmt::format("Settings file {} unreadable; opened its backup; kept aside as {}",
                                        file.string(), where));
        addStartAlert(fmt::format("The settings couldn’t be read, so their previous saved version opened. "
                                  "The damaged file was kept as “{}” in {}.",
                                  where, persistence_->folder().string()));
    } else {
        std::string fields;
        for (const auto& field : reading.leftOut)
            fields += (fields.empty() ? "" : ", ") + field;
        appModelLog().error(fmt::format("Settings file {}: unreadable {} reset to defaults; kept aside as {}",
                                        file.string(), fields, where));
        addStartAlert(
            fmt::format("Some settings couldn’t be read and went back to their defaults; the others were "
                        "kept. The original file was kept as “{}” in {}.",
                        where, persistence_->folder().string()));
    }
    // What was read replaces the file now, so the next launch finds nothing to report.
    if (!keptAs) return;
    // Reached only with the damaged original put aside; otherwise this write would go over the
    // file whose contents did not open.
    if (auto written = writeSettings(); !written)
        appModelLog().error(fmt::format("Couldn't write the repaired settings: {}", written.error()));
}

// Hands the failure back as text and leaves the reporting to the caller: start-up only logs it,
// while saveDocuments also raises an alert.
std::expected<void, std::string> AppModel::writeSettings() const {
    auto text = encodeSettingsFile(settings_);
    if (!text) return std::unexpected(text.error().message());
    // Written as the documents are, with the version before kept as the backup.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    if (auto written = AtomicFile::write({bytes, text->size()}, persistence_->settingsFile()); !written)
        return std::unexpected(written.error().message());
    return {};
}

void AppModel::addStartAlert(const std::string& text) {
    // Observers are told only when the alert to show has changed; a line that went to a waiting
    // alert shows up when its turn comes.
    if (alerts_.addLine(text)) notify(ModelChange::alert);
}

// Puts the files aside in the order given and returns the new name of the first. Files that do not
// exist are skipped. One failure ends the work and returns none, even when an earlier file has
// already been put aside, so none means either nothing to keep or not everything kept.
std::optional<std::string> AppModel::keepAside(const std::vector<std::filesystem::path>& files) {
    std::optional<std::string> keptAs;
    for (const auto& path : files) {
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link whose target is gone still counts as
        // something standing in the way.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
        auto aside = AtomicFile::keepAside(path, queue_.wallNow());
        if (!aside) {
            appModelLog().error(fmt::format("Couldn't keep {} aside", path.string()));
            return std::nullopt;
        }
        if (!keptAs) keptAs = aside->filename().string();
    }
    return keptAs;
}

std::optional<SceneCollection> AppModel::loadActiveCollection() {
    const auto& active = collections_->activeID();
    if (!active) return std::nullopt;
    auto loaded = collections_->load(*active);
    // What opens in place of a document that could not be moved aside is never saved over it.
    if (!loaded) collectionStandIn_ = !collections_->store().keepUnreadable(*active);
    tellDocumentDamage(DocumentLibrary::collections);
    return loaded;
}

// The profile's counterpart of loadActiveCollection. When it returns none, the values from the
// settings file stay in force and the destinations come from the legacy list.
std::optional<StudioProfile> AppModel::loadActiveProfile() {
    const auto& active = profiles_->activeID();
    if (!active) return std::nullopt;
    auto loaded = profiles_->load(*active);
    // Stream keys stay in the keyring: a kept file still names the destinations they belong to.
    if (!loaded) profileStandIn_ = !profiles_->store().keepUnreadable(*active);
    tellDocumentDamage(DocumentLibrary::profiles);
    return loaded;
}

// A second call returns at once. Timers and callbacks stop first, then the accounts, the monitor
// output, the session and the engine. The save follows, and the key store goes last because the
// save may still offer it refused keys.
void AppModel::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Whatever was posted under the old generation is skipped when its turn comes, so no late
    // result reaches a model that is being taken down.
    ++generation_;
    saveTask_.cancel();
    statsTask_.cancel();
    meterTask_.cancel();
    services_.thermal->setOnChange({});
    // The accounts were handed a reference to the key store, so they have to end before it does.
    if (accounts_) accounts_->shutdown();
    speedTester_.reset();
    if (monitorOutput_) {
        monitorOutput_->stop();
        monitorOutput_.reset();
    }
    if (session_) {
        // Stopping a session finishes its recording's file before the engine goes away.
        auto session = std::exchange(session_, nullptr);
        session->stopStreaming();
        // The session borrows the engine, which goes away next: wait until its recordings are finished
        // and no encode can publish any more, but never hang the quit on a stop that does not end.
        auto stopped = std::make_shared<std::promise<void>>();
        auto done = stopped->get_future();
        // The callback shares ownership of the promise, so a stop that completes after the wait
        // was given up still has something to set.
        session->stop([stopped](std::vector<std::filesystem::path>) { stopped->set_value(); });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            appModelLog().error("The stream session did not stop within 5 s; shutting down anyway");
        // Listed even when it stopped in time: the loop below then abandons it with the others if
        // something still holds it.
        letGo_.push_back(session);
        services_.power->end();
    }
    // Sessions let go earlier may still be flushing their encodes into the engine's fan-out.
    if (!stopping_->waitUntilNone(std::chrono::seconds(5)))
        appModelLog().error("A stopped stream session did not finish within 5 s; shutting down anyway");
    // A stop still running lets go of the engine before the engine goes: its encodes finish into
    // nothing rather than into freed memory.
    for (const auto& weak : std::exchange(letGo_, {}))
        if (auto session = weak.lock()) session->abandon();
    if (engine_) engine_->stop();
    // The delayed save was cancelled above, so edits from its last 400 ms are written here. The
    // flushes come after, once both libraries have the final documents.
    if (collections_ && profiles_) {
        saveDocuments();
        (void)collections_->flush();
        (void)profiles_->flush();
    }
    if (keyStore_) {
        keyStore_->setOnChange({});
        // The keys set last (and the refused ones offered again by the save) go to the keyring now; a
        // store handed in by the caller stays the caller's to end.
        if (!options_.keyStore) keyStore_->shutdown();
    }
}

// MARK: observation

AppModel::ObserverID AppModel::addObserver(Observer observer) {
    // Ids only count up and are not handed out again, so a late removal cannot take away someone
    // else's observer.
    auto id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void AppModel::removeObserver(ObserverID id) {
    observers_.erase(id);
}

void AppModel::notify(ChangeSet changes) {
    if (changes.empty()) return;
    // Observers may add or remove observers while they run.
    auto current = observers_;
    // The copy fixes who is called in this round: an observer removed meanwhile still gets this
    // change, and one added meanwhile starts with the next.
    for (auto& [id, observer] : current)
        if (observer) observer(changes);
}

void AppModel::postToMain(std::uint64_t generation, std::function<void(AppModel&)> fn) {
    postToMain(weak_from_this(), queue_, generation, std::move(fn));
}

void AppModel::postToMain(std::weak_ptr<AppModel> weak, MainQueue& queue, std::uint64_t generation,
                          std::function<void(AppModel&)> fn) {
    // Both checks are made when the function runs, not when it is posted. Something posted under
    // generation 4 is dropped if the model has reached 5 by then, or is gone.
    queue.post([weak, generation, fn = std::move(fn)] {
        auto model = weak.lock();
        if (!model || model->generation_ != generation) return;
        fn(*model);
    });
}

// MARK: documents and their change handling

void AppModel::assignCollection(std::shared_ptr<const SceneCollection> collection) {
    // The new collection is in place before the observers hear of it, and the engine receives it
    // after them, in recordEdit. An equal collection skips the notice but is still applied and
    // saved.
    auto previous = std::exchange(collection_, std::move(collection));
    if (!(*previous == *collection_)) notify(ModelChange::collection);
    recordEdit(*previous);
}

void AppModel::setCollection(SceneCollection collection) {
    assignCollection(std::make_shared<const SceneCollection>(std::move(collection)));
}

void AppModel::editCollection(SceneCollection collection, EditLabel label) {
    // An edit that changes nothing stops here: no undo step, no save, and a pending transition
    // stays for the next real change.
    if (collection == *collection_) return;
    // The label holds for this one edit. The earlier one is put back afterwards, so an edit inside
    // a gesture can carry its own name without losing the gesture's.
    auto remembered = std::exchange(pendingEditLabel_, std::move(label));
    setCollection(std::move(collection));
    pendingEditLabel_ = std::move(remembered);
}

void AppModel::setCollectionUnrecorded(SceneCollection collection) {
    withHistorySuspended([&] { setCollection(std::move(collection)); });
}

void AppModel::withHistorySuspended(const std::function<void()>& fn) {
    // A counter and not a flag, so that suspensions can nest: with two open, the end of the inner
    // one leaves 1 and history is still off.
    ++historySuspended_;
    fn();
    --historySuspended_;
}

// Edits made until endGesture fall into one history group, and those without a label of their own
// take this one.
void AppModel::beginGesture(std::string label) {
    history_.beginGroup(label);
    pendingEditLabel_ = EditLabel{std::move(label), std::nullopt};
}

// Every beginGesture needs this call; without it the group stays open and later edits go on
// carrying the gesture's label.
void AppModel::endGesture() {
    history_.endGroup();
    pendingEditLabel_.reset();
    refreshUndoLabels();
}

void AppModel::record(UndoDocument before, EditLabel label) {
    history_.record(std::move(before), std::move(label.label), std::move(label.key),
                    queue_.wallNow().timeIntervalSinceReferenceDate);
    refreshUndoLabels();
}

void AppModel::recordEdit(const SceneCollection& previous) {
    // Choosing another scene is no undo step by itself, though it still goes to the engine and to
    // disk below.
    if (historySuspended_ == 0 && !equalIgnoringSceneChoice(previous, *collection_)) {
        // The state before the edit is the present one with the old collection put back, as
        // destinations and settings did not change in this step.
        UndoDocument before = currentUndoDocument();
        before.collection = std::make_shared<const SceneCollection>(previous);
        record(std::move(before), pendingEditLabel_.value_or(EditLabel{"Edit", std::nullopt}));
    }
    // Taken out as it is used, so a transition belongs to this change alone and the next one goes
    // without unless it is set again.
    auto transition = std::exchange(pendingTransition_, std::nullopt);
    engine_->apply(*collection_, transition);
    if (monitoringModes(previous) != monitoringModes(*collection_)) updateMonitorOutput();
    scheduleSave();
}

// An equal list brings neither a notice nor an undo step, but a save is scheduled all the same.
void AppModel::setDestinations(std::vector<Destination> destinations) {
    auto previous = std::exchange(destinations_, std::move(destinations));
    if (previous != destinations_) notify(ModelChange::destinations);
    recordDestinationsEdit(previous);
}

void AppModel::recordDestinationsEdit(const std::vector<Destination>& previous) {
    if (historySuspended_ == 0 && previous != destinations_) {
        UndoDocument before = currentUndoDocument();
        before.destinations = previous;
        record(std::move(before), pendingEditLabel_.value_or(EditLabel{"Edit", std::nullopt}));
    }
    scheduleSave();
}

void AppModel::setSettings(Settings settings) {
    Settings previous = std::exchange(settings_, std::move(settings));
    // Unlike the document setters, this tells the observers even when the new settings equal the
    // old ones.
    notify(ModelChange::settings);
    settingsDidChange(previous);
}

void AppModel::updateSettings(const std::function<void(Settings&)>& edit) {
    // The edit works on a copy, so that setSettings still has the old values to compare with.
    Settings next = settings_;
    edit(next);
    setSettings(std::move(next));
}

void AppModel::settingsDidChange(const Settings& previous) {
    recordSettingsEdit(previous);
    configureCanvases();
    applyAudioSettings(&previous);
    scheduleSave();
    services_.telemetry->settingsChanged(previous, settings_);
}

void AppModel::recordSettingsEdit(const Settings& previous) {
    // Settings outside the profile part can change without leaving an undo step.
    if (historySuspended_ > 0 || previous.sameProfilePart(settings_)) return;
    // One step gets one label, so when several parts change at once the first in this order names
    // it: a new encoding together with a new master bus reads "Change Output Settings".
    std::string label = previous.encoding != settings_.encoding        ? "Change Output Settings"
                        : !(previous.recording == settings_.recording) ? "Change Recording Settings"
                        : !(previous.master == settings_.master)       ? "Change Master Bus"
                                                                       : "Record While Live";
    UndoDocument before = currentUndoDocument();
    before.encoding = previous.encoding;
    before.recordingEnabled = previous.recordingEnabled;
    before.recording = previous.recording;
    before.master = previous.master;
    // A label the caller set never names a settings step.
    auto remembered = std::exchange(pendingEditLabel_, EditLabel{label, "settings"});
    record(std::move(before), *pendingEditLabel_);
    pendingEditLabel_ = std::move(remembered);
}

// MARK: destination operations

Destination AppModel::addDestination(Platform platform) {
    Destination added(Uuid::random(), platform, newDestinationName(destinations_, platform));
    auto list = destinations_;
    list.push_back(added);
    setDestinations(std::move(list));
    services_.telemetry->destinationAdded(platform);
    return added;
}

void AppModel::updateDestination(const Destination& destination) {
    auto it = std::ranges::find(destinations_, destination.id, &Destination::id);
    if (it == destinations_.end()) return;
    // Copied now, because setDestinations replaces the list this iterator points into.
    bool wasEnabled = it->enabled;
    auto list = destinations_;
    list[static_cast<std::size_t>(it - destinations_.begin())] = destination;
    setDestinations(std::move(list));
    if (wasEnabled != destination.enabled)
        services_.telemetry->destinationToggled(destination.platform, destination.enabled);
}

// Spaces and line breaks around a pasted key are cut off, so " abc\n" is stored as "abc". A key of
// nothing but white space becomes none, which is what removeDestination passes to clear a key.
void AppModel::setStreamKey(std::string_view key, const Uuid& id) {
    auto first = key.find_first_not_of(" \t\r\n\v\f");
    auto last = key.find_last_not_of(" \t\r\n\v\f");
    std::optional<std::string> trimmed;
    if (first != std::string_view::npos) trimmed = std::string(key.substr(first, last - first + 1));
    // Registered before anything can log it.
    if (trimmed) Redaction::registerSecret(*trimmed);
    // The keyring may take keys again: the ones it refused go first.
    retryUnsavedStreamKeys();
    keyStore_->setKey(trimmed, id);
    // The key has been handed to the store by now whether or not the list knows this id; only the
    // date needs an entry.
    auto it = std::ranges::find(destinations_, id, &Destination::id);
    if (it == destinations_.end()) return;
    auto list = destinations_;
    // The key is not part of the list, so it is the new date that makes the list differ and the
    // observers hear of the change.
    list[static_cast<std::size_t>(it - destinations_.begin())].keyUpdatedAt = queue_.wallNow();
    setDestinations(std::move(list));
}

bool AppModel::streamKeyUnsaved(const Uuid& destination) const {
    return keyStore_->storeFailed(destination);
}

bool AppModel::hasUnsavedStreamKeys() const {
    return std::ranges::any_of(destinations_,
                               [this](const Destination& d) { return streamKeyUnsaved(d.id); });
}

bool AppModel::streamKeyPending(const Uuid& destination) const {
    return keyStore_->storePending(destination);
}

void AppModel::retryUnsavedStreamKeys() {
    // Only failures of destinations still in the list ask for a retry.
    if (hasUnsavedStreamKeys()) keyStore_->retryFailedStores();
}

void AppModel::removeDestination(const Uuid& id) {
    // Remembered before the store forgets it, so that undoing the removal can put the key back in
    // applyUndoSnapshot.
    if (auto key = keyStore_->key(id)) deletedKeys_[id] = *key;
    keyStore_->setKey(std::nullopt, id);
    auto it = std::ranges::find(destinations_, id, &Destination::id);
    if (it == destinations_.end()) return;
    services_.telemetry->destinationRemoved(it->platform);
    auto list = destinations_;
    std::erase_if(list, [&](const Destination& d) { return d.id == id; });
    setDestinations(std::move(list));
}

std::vector<Destination> AppModel::enabledDestinations() const {
    std::vector<Destination> out;
    for (const auto& d : destinations_)
        if (d.enabled) out.push_back(d);
    return out;
}

OrientationSupport AppModel::orientationSupport(const Destination& destination,
                                                std::optional<CanvasID> canvas) const {
    return divezuz::orientationSupport(destination, canvas.value_or(settings_.orientation));
}

std::optional<std::string> AppModel::orientationHint(CanvasID canvas) const {
    return divezuz::orientationHint(destinations_, canvas);
}

std::vector<DestinationRequest> AppModel::destinationRequests() const {
    return divezuz::destinationRequests(destinations_, settings_.orientation);
}

std::vector<Destination> AppModel::testDestinations() const {
    std::vector<Destination> out;
    for (const auto& d : destinations_)
        if (isTestDestination(d)) out.push_back(d);
    return out;
}

// Servers are matched by name plus suffix, so a second run renews the address and key of an
// existing entry and does not add a twin. The result counts the servers given, renewed ones
// included.
int AppModel::addTestDestinations(const std::vector<TestServer>& servers,
                                  std::optional<Bytes> certificateDER) {
    updateSettings([](Settings& s) { s.rehearsalEnabled = true; });
    // Without a new certificate the one already in the settings stays.
    if (certificateDER)
        updateSettings([&](Settings& s) { s.rehearsalCertificate = std::move(certificateDER); });
    auto list = destinations_;
    const Date now = queue_.wallNow();
    for (const auto& server : servers) {
        std::string name = server.name + std::string(testServerNameSuffix);
        Redaction::registerSecret(server.key);
        auto it = std::ranges::find(list, name, &Destination::name);
        if (it != list.end()) {
            it->serverURL = server.url;
            keyStore_->setKey(server.key, it->id);
            it->keyUpdatedAt = now;
            continue;
        }
        Destination added(Uuid::random(), server.platform, name, server.url);
        // A new entry starts switched off, so enabledDestinations leaves it out until someone
        // turns it on. A renewed one keeps its switch as it was.
        added.enabled = false;
        added.keyUpdatedAt = now;
        keyStore_->setKey(server.key, added.id);
        list.push_back(std::move(added));
    }
    setDestinations(std::move(list));
    return static_cast<int>(servers.size());
}

void AppModel::removeTestDestinations() {
    // The keys go first, while the list can still tell which ids belong to test servers.
    for (const auto& d : destinations_)
        if (isTestDestination(d)) keyStore_->setKey(std::nullopt, d.id);
    auto list = destinations_;
    std::erase_if(list, isTestDestination);
    setDestinations(std::move(list));
}

// MARK: undo and redo

UndoDocument AppModel::currentUndoDocument() const {
    // The collection goes in by pointer, so a snapshot copies the destinations and settings but
    // not the scenes.
    return UndoDocument{collection_,         destinations_,   settings_.encoding, settings_.recordingEnabled,
                        settings_.recording, settings_.master};
}

void AppModel::refreshUndoLabels() {
    auto undo = history_.undoLabel();
    auto redo = history_.redoLabel();
    // Compared before the old labels are overwritten; a further edit under the same label then
    // causes no notice.
    bool changed = undo != undoLabel_ || redo != redoLabel_;
    undoLabel_ = std::move(undo);
    redoLabel_ = std::move(redo);
    if (changed) notify(ModelChange::undoLabels);
}

void AppModel::clearHistory() {
    history_.clear();
    refreshUndoLabels();
}

void AppModel::undo() {
    // The present document is handed over so that the history can offer it to redo. With nothing
    // to undo the result is none and the model stays as it is; redo mirrors this.
    if (auto restored = history_.undo(currentUndoDocument())) applyRestoredDocument(*restored);
}

void AppModel::redo() {
    if (auto restored = history_.redo(currentUndoDocument())) applyRestoredDocument(*restored);
}

// History is suspended so that putting a state back is not recorded as a new edit. The selection
// is repaired afterwards, because layers chosen now may not exist in the restored collection.
void AppModel::applyRestoredDocument(const UndoDocument& document) {
    withHistorySuspended([&] { applyUndoSnapshot(document); });
    std::set<Uuid> repaired;
    for (const auto& id : selection_)
        if (holdsLayer(*collection_, id)) repaired.insert(id);
    setSelection(repaired);
    // The set was repaired above, so its first id is sure to exist. With A, B and C selected, A
    // the main one and gone after the undo, the smaller id of B and C takes its place.
    if (selectedItemID_ && !holdsLayer(*collection_, *selectedItemID_))
        setSelectedItemID(selection_.empty() ? std::nullopt : std::optional<Uuid>(*selection_.begin()));
    refreshUndoLabels();
}

void AppModel::applyUndoSnapshot(const UndoDocument& document) {
    // Undo leaves program and preview where they are unless that scene is gone in the restored state.
    auto restored = document.collection;
    // Refers into the collection that assignCollection replaces further down, so it must not be
    // used after that call.
    const auto& current = *collection_;
    // Example: B is on program and the restored state has A active. If that state still contains
    // B, B stays on program; if not, A takes over.
    bool keepActive = current.activeSceneID && restored->scene(current.activeSceneID) &&
                      restored->activeSceneID != current.activeSceneID;
    bool keepPreview = current.previewSceneID && restored->scene(current.previewSceneID) &&
                       restored->previewSceneID != current.previewSceneID;
    if (keepActive || keepPreview) {
        // The restored collection is const and may be shared, so a copy takes the changed scene
        // choices.
        auto adjusted = std::make_shared<SceneCollection>(*restored);
        if (keepActive) adjusted->activeSceneID = current.activeSceneID;
        if (keepPreview) adjusted->previewSceneID = current.previewSceneID;
        restored = std::move(adjusted);
    }
    assignCollection(std::move(restored));

    for (const auto& destination : document.destinations) {
        // A key that is there now wins over the remembered one. The keys go back before the list
        // does, so observers told by setDestinations can already find them.
        if (keyStore_->key(destination.id)) continue;
        if (auto it = deletedKeys_.find(destination.id); it != deletedKeys_.end())
            keyStore_->setKey(it->second, destination.id);
    }
    setDestinations(document.destinations);

    // While a session runs its encoders hold the settings; only documents are restored.
    if (hasSession()) return;
    // Each part goes through updateSettings so that canvases and audio follow it; the suspended
    // history keeps these changes from becoming undo steps.
    updateSettings([&](Settings& s) { s.encoding = document.encoding; });
    updateSettings([&](Settings& s) { s.recordingEnabled = document.recordingEnabled; });
    updateSettings([&](Settings& s) { s.recording = document.recording; });
    updateSettings([&](Settings& s) { s.master = document.master; });
}

// MARK: selection

void AppModel::setSelectedItemID(std::optional<Uuid> id) {
    // Afterwards the main layer belongs to the selection: none empties the set, an id outside it
    // becomes the only member, and an id already in it leaves a multiple selection untouched.
    assign(selectedItemID_, id, ModelChange::selection);
    if (!id)
        setSelection({});
    else if (!selection_.contains(*id))
        setSelection({*id});
}

void AppModel::setSelection(std::set<Uuid> selection) {
    // Leaves the main layer alone, so a caller that drops it from the set has to choose another,
    // as applyRestoredDocument does.
    assign(selection_, std::move(selection), ModelChange::selection);
}

// MARK: saving

StudioProfile AppModel::makeProfile(const Uuid& id) const {
    // Between saves the live values are in settings_ and destinations_, so the profile is put
    // together from them each time. An id the library does not know gets the fallback name.
    StudioProfile profile;
    profile.id = id;
    const LibraryEntry* entry = profiles_->entry(id);
    profile.name = entry ? entry->name : std::string(StudioProfile::fallbackName);
    profile.encoding = settings_.encoding;
    profile.recordingEnabled = settings_.recordingEnabled;
    profile.destinations = destinations_;
    profile.recording = settings_.recording;
    profile.master = settings_.master;
    return profile;
}

std::string AppModel::activeProfileName() const {
    const LibraryEntry* entry = profiles_->activeEntry();
    return entry ? entry->name : std::string(StudioProfile::fallbackName);
}

void AppModel::reportSaveError(std::string_view what, const std::string& message) {
    appModelLog().error(fmt::format("Saving {} failed: {}", what, message));
    // A save that keeps failing with the same message does not pile up boxes, since the queue
    // drops a text already shown or waiting.
    setAlertMessage(fmt::format("Couldn’t save {}: {}", what, message));
}

std::expected<void, LibraryError> AppModel::writeCurrentCollection() {
    const auto& active = collections_->activeID();
    if (!active || collectionStandIn_) return {};
    return collections_->save(*collection_, *active);
}

std::expected<void, LibraryError> AppModel::writeCurrentProfile() {
    const auto& active = profiles_->activeID();
    if (!active || profileStandIn_) return {};
    return profiles_->save(makeProfile(*active));
}

bool AppModel::saveCurrentCollection() {
    auto saved = writeCurrentCollection();
    if (!saved) reportSaveError("the scene collection", saved.error().message());
    return saved.has_value();
}

bool AppModel::saveCurrentProfile() {
    auto saved = writeCurrentProfile();
    if (!saved) reportSaveError("the profile", saved.error().message());
    return saved.has_value();
}

// The parts are saved independently: a collection that fails does not hold back the profile or the
// settings, and each failure raises its own alert. Hotkeys are synced here too, so they follow an
// edit after the same delay.
void AppModel::saveDocuments() {
    retryUnsavedStreamKeys();
    saveCurrentCollection();
    saveCurrentProfile();
    if (auto written = writeSettings(); !written) reportSaveError("the settings", written.error());
    syncHotkeys();
}

void AppModel::scheduleSave() {
    saveTask_.cancel();
    // Shutdown writes the documents itself, so no new timer may be left behind after it.
    if (shutDown_) return;
    std::weak_ptr<AppModel> weak = weak_from_this();
    saveTask_ = queue_.postAfter(saveDelay, [weak] {
        if (auto model = weak.lock()) model->saveDocuments();
    });
}

// MARK: engine configuration

void AppModel::configureCanvases() {
    // The canvases keep their size and frame rate for as long as a session is there to encode
    // them.
    if (hasSession()) return;
    for (auto canvas : allCanvasIDs) {
        const auto& wanted = settings_.encoding.canvas(canvas);
        CanvasConfig config{wanted.width, wanted.height, wanted.fps};
        auto current = engine_->compositor().canvas(canvas);
        // Every settings change comes through here, even one to a hotkey, so a canvas is set only
        // when its configuration really differs.
        if (!current || *current != config) engine_->compositor().setCanvas(canvas, config);
    }
}

// Keeps an output running while at least one source is monitored, and none in a scripted run. One
// already running is left as it is, so a caller that needs it on another device has to stop it
// first.
void AppModel::updateMonitorOutput() {
    const SourceDescriptor* monitored = nullptr;
    for (const auto& source : collection_->sources)
        if (source.monitoring != MonitoringMode::off) {
            monitored = &source;
            break;
        }
    if (monitored && !options_.launch.isScriptedRun()) {
        if (monitorOutput_) return;
        monitorOutput_ =
            services_.monitorOutputs->start(engine_->mixer().monitorRing(), settings_.monitoringDeviceUID);
        return;
    }
    if (monitorOutput_) {
        monitorOutput_->stop();
        monitorOutput_.reset();
    }
}

void AppModel::thermalChanged(ThermalLevel level, bool lowPower) {
    bool changed = assign(thermalLevel_, level, ModelChange::view);
    // The compound assignment evaluates its right side in any case, so the low-power flag is taken
    // over even when the level has changed; a short-circuiting || would skip it.
    changed |= assign(lowPower_, lowPower, ModelChange::view);
    (void)changed;
    services_.preview->setFrameRateCap(std::max(1, services_.thermal->previewFPS()));
    services_.preview->recomputePreviewDemand();
}

// MARK: settings operations

void AppModel::applyAudioSettings(const Settings* previous) {
    if (!previous || !(previous->master == settings_.master)) engine_->mixer().setMaster(settings_.master);
    meterBank_->setDecay(MeterBallistics::named(settings_.meterDecay));
    // No previous settings means the call from start(), which sets up the monitor output itself
    // later on.
    if (!previous || previous->monitoringDeviceUID == settings_.monitoringDeviceUID) return;
    // The device is passed only when an output starts, so a running one is stopped and started
    // anew. With none running, the next start picks up the new device.
    if (monitorOutput_) {
        monitorOutput_->stop();
        monitorOutput_.reset();
        updateMonitorOutput();
    }
}

// None means that switching is allowed. The first case that holds gives the text, so a stream that
// is also being recorded speaks of the stream.
std::optional<std::string> AppModel::switchingBlockedMessage() const {
    if (!hasSession()) return std::nullopt;
    auto word = [](CanvasID c) { return c == CanvasID::landscape ? "Landscape" : "Portrait"; };
    const char* current = word(settings_.orientation);
    const char* other = word(divezuz::other(settings_.orientation));
    if (isLive()) return fmt::format("You’re live in {}. Stop the stream to switch to {}.", current, other);
    if (isRecording())
        return fmt::format("Recording in {}. Stop the recording to switch to {}.", current, other);
    if (isReplayActive_) return fmt::format("The replay buffer is running. Stop it to switch to {}.", other);
    // Nothing runs, yet the session stays until the last recording is written out, and a start now
    // would take it up on this canvas.
    return fmt::format("Finishing the recording in {}. Switch to {} once it is saved.", current, other);
}

// True means the wanted canvas is in force. A refused switch leaves a notice saying why, and a
// later successful one clears it; asking for the present canvas touches neither the settings nor
// the notice.
bool AppModel::setOrientation(CanvasID canvas) {
    if (settings_.orientation == canvas) return true;
    if (auto blocked = switchingBlockedMessage()) {
        setOrientationNotice(std::move(blocked));
        return false;
    }
    updateSettings([&](Settings& s) { s.orientation = canvas; });
    setOrientationNotice(std::nullopt);
    return true;
}

void AppModel::setOrientationNotice(std::optional<std::string> notice) {
    assign(orientationNotice_, std::move(notice), ModelChange::view);
}

void AppModel::applyPreset(OutputPreset preset) {
    updateSettings([&](Settings& s) { s.encoding = applyingPreset(s.encoding, preset); });
}

std::string AppModel::presetSelection() const {
    // Worked out from the encoding each time and stored nowhere, so values changed by hand show as
    // "custom" as soon as they match no preset.
    auto match = matchPreset(settings_.encoding);
    return match ? std::string(toString(*match)) : std::string("custom");
}

void AppModel::setPresetSelection(std::string_view selection) {
    // A string that names no preset changes nothing.
    if (auto preset = outputPresetFromString(selection)) applyPreset(*preset);
}

void AppModel::setFrameRate(CanvasID canvas, int fps) {
    updateSettings([&](Settings& s) {
        (canvas == CanvasID::landscape ? s.encoding.landscape : s.encoding.vertical).fps = fps;
    });
}

std::int64_t AppModel::replayMemoryMB() const {
    double video = settings_.encoding.canvas(settings_.orientation).bitrateKbps;
    double audio = settings_.encoding.audioKbps;
    // Counted as one track even when none is chosen, so the estimate always includes some audio.
    double tracks = std::max<std::size_t>(1, settings_.recording.tracks.tracks().size());
    double seconds = settings_.recording.replaySeconds;
    // Kilobits per second become bytes, over the replay length plus 2 seconds, in millions of
    // bytes. With 6000 kbps video, one 160 kbps track and 30 s: 6160 × 125 = 770,000 bytes a
    // second, times 32 is 24.64 million, which rounds to 25.
    double megabytes = (video + tracks * audio) * 1000.0 / 8.0 * (seconds + 2.0) / 1'000'000.0;
    return static_cast<std::int64_t>(std::llround(megabytes));
}

void AppModel::setHotkeyBindings(std::vector<HotkeyBinding> bindings) {
    updateSettings([&](Settings& s) { s.hotkeys = std::move(bindings); });
}

void AppModel::syncHotkeys() {
    // Only the list handed over is filtered. The settings keep every binding, so one whose target
    // comes back through an undo can work again at the next sync.
    services_.hotkeys->sync(HotkeyBinding::keepingLiveTargets(settings_.hotkeys, hotkeyTargets()),
                            menuShortcuts());
}

// MARK: derived state

std::optional<Date> AppModel::displayedLiveSince() const {
    // A real start time wins over the faked one.
    if (liveSince_) return liveSince_;
    if (debugFakeLive_) return debugFakeSince_;
    return std::nullopt;
}

UpdateStatus AppModel::updateStatus() const {
    // A faked live state counts as busy just as a real one does, and so does a session that only
    // records or runs the replay buffer.
    bool busy = hasSession() || liveSince_ || debugFakeLive_;
    const auto installed =
        options_.installedBuild.empty() ? std::nullopt : std::optional<std::string>(options_.installedBuild);
    return ForcedUpdate::status(installed, updateRequirement_, busy);
}

void AppModel::setUpdateRequirement(std::optional<UpdateRequirement> requirement) {
    assign(updateRequirement_, std::move(requirement), ModelChange::view);
}

std::vector<SourceDescriptor> AppModel::audioSources() const {
    std::vector<SourceDescriptor> out;
    for (const auto& source : collection_->sources)
        if (hasAudio(source.kind)) out.push_back(source);
    return out;
}

// The mixer's own focus comes first, then the source behind the selected layer. A focus whose
// source is gone or has no audio falls through to the selection, and without a match there either
// the result is none.
std::optional<Uuid> AppModel::focusedAudioSourceID() const {
    if (mixerFocusID_)
        if (const auto* source = collection_->source(*mixerFocusID_); source && hasAudio(source->kind))
            return source->id;
    if (selectedItemID_)
        for (const auto& scene : collection_->scenes)
            for (const auto& item : scene.items)
                if (item.id == *selectedItemID_)
                    if (const auto* source = collection_->source(item.sourceID);
                        source && hasAudio(source->kind))
                        return source->id;
    return std::nullopt;
}

// MARK: view state

void AppModel::setAlertMessage(std::optional<std::string> message) {
    // A message is queued and none dismisses the current alert. Either way observers are told only
    // if the alert to show changed, so a message that has to wait stays silent for now.
    if (message ? alerts_.raise(std::move(*message)) : alerts_.dismiss()) notify(ModelChange::alert);
}

void AppModel::alertShown() {
    alerts_.shown();
}

void AppModel::dismissAlert(const std::string& shown) {
    // Only the alert the user saw is dismissed. If another has become current since, a late answer
    // to the first box must not throw it away unread.
    if (alerts_.current() == shown) setAlertMessage(std::nullopt);
}

void AppModel::setSettingsPane(std::optional<std::string> pane) {
    // This and the setters below change only what the window shows: they report a view change, and
    // neither record an undo step nor schedule a save.
    assign(settingsPane_, std::move(pane), ModelChange::view);
}

void AppModel::setMixerFocusID(std::optional<Uuid> id) {
    assign(mixerFocusID_, id, ModelChange::view);
}

void AppModel::setAudioPropertiesShown(bool shown) {
    assign(audioPropertiesShown_, shown, ModelChange::view);
}

void AppModel::setDocumentSheet(std::optional<DocumentMode> mode) {
    assign(documentSheet_, mode, ModelChange::view);
}

void AppModel::setPropertiesSourceID(std::optional<Uuid> id) {
    assign(propertiesSourceID_, id, ModelChange::view);
}

void AppModel::setFiltersSourceID(std::optional<Uuid> id) {
    assign(filtersSourceID_, id, ModelChange::view);
}

} // namespace divezuz
