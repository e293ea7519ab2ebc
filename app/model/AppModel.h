#pragma once
/// The one owner of the running studio: engine, documents, settings, undo history and session.

#include "app/model/AccountsEnvironment.h"
#include "app/model/AlertQueue.h"
#include "app/model/DestinationHints.h"
#include "app/model/DocumentError.h"
#include "app/model/DocumentMode.h"
#include "app/model/EventThrottle.h"
#include "app/model/GoLiveChecklist.h"
#include "app/model/GroupRefit.h"
#include "app/model/IngestProbe.h"
#include "app/model/LaunchOptions.h"
#include "app/model/LayerLocator.h"
#include "app/model/LayoutTransforms.h"
#include "app/model/MeterStore.h"
#include "app/model/ModelChange.h"
#include "app/model/ModelServices.h"
#include "app/model/OutputPreset.h"
#include "app/model/PaceWatch.h"
#include "app/model/Persistence.h"
#include "app/model/ProcessMetrics.h"
#include "app/model/SessionStops.h"
#include "app/model/SessionSummary.h"
#include "app/model/Settings.h"
#include "app/model/UndoDocument.h"
#include "app/model/UploadSpeedTester.h"

#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/destinations/KeyStore.h"
#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "VavirAzozuzOda/documents/EditHistory.h"
#include "VavirAzozuzOda/documents/ProfileLibrary.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "VavirAzozuzOda/documents/StudioProfile.h"
#include "VavirAzozuzOda/encoding/EncodingPlan.h"
#include "VavirAzozuzOda/model/BoundsType.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/recording/DiskGuard.h"
#include "VavirAzozuzOda/session/EncoderStats.h"
#include "VavirAzozuzOda/session/SessionConfiguration.h"
#include "VavirAzozuzOda/updates/ForcedUpdate.h"
#include "platform/dispatch/CancelHandle.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileOps.h"
#include "platform/image/ImageContext.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace divezuz {

class AccountsController;
class AudioMeterBank;
class MediaEngine;
class RTMPOutput;
class SerialQueue;
class StreamSession;
class RenderClock;
class SourceFactory;

/// The forced-update status as the model derives it.
using UpdateStatus = ForcedUpdate::Status;

/// Everything a run of the model is made from; tests replace what they need.
struct AppModelOptions {
    LaunchOptions launch;
    /// The desktop's cameras, displays and microphones; asked before the generated sources.
    std::shared_ptr<const SourceFactory> captureFactory;
    ModelServices services;
    /// Replaces the keyring (or the in-memory store of a fresh run).
    std::shared_ptr<KeyStore> keyStore;
    /// Replaces the data folder the launch options choose.
    std::optional<std::filesystem::path> dataFolder;
    /// The compositor's pacing clock; the host clock when absent.
    std::shared_ptr<RenderClock> renderClock;
    ImageContext::Renderer renderer = ImageContext::Renderer::automatic;
    FileOps* fileOps = &FileOps::system();
    /// This build's number, compared against the update requirement; empty when the bundle has none.
    std::string installedBuild;
    /// The upload test; without one a test reports that it is not available.
    UploadSpeedTesterFactory uploadTester;
    /// Where the platform accounts sign in and read chat.
    AccountsEnvironment accounts;
};

/// Lives on the main queue: every operation and every read happens there. Callbacks from engine
/// threads reach it only through `postToMain`. Observers hear of real changes only (an equal value
/// stored again stays silent, except for the settings, whose every assignment counts).
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    using Observer = std::function<void(ChangeSet)>;
    using ObserverID = std::uint64_t;

    /// A label and an optional coalescing key for the next recorded change.
    struct EditLabel {
        std::string label;
        std::optional<std::string> key;
    };

    /// Builds and starts the studio: data folder, settings, libraries, first documents, engine.
    /// Never fails; what cannot be read falls back to defaults.
    static std::shared_ptr<AppModel> make(MainQueue& queue, AppModelOptions options = {});
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    /// Stops the engine and joins its threads, saves and flushes the documents. Later posts from
    /// engine threads are dropped. Safe to call twice.
    void shutdown();

    ObserverID addObserver(Observer observer);
    void removeObserver(ObserverID id);

    /// Runs `fn` on the main queue if the model still exists and `generation` is still current:
    /// the one way for engine threads to reach the model.
    void postToMain(std::uint64_t generation, std::function<void(AppModel&)> fn);
    std::uint64_t generation() const { return generation_; }
    /// The same from a thread that holds the model only weakly: the model is never locked (nor its
    /// last reference dropped) on the calling thread.
    static void postToMain(std::weak_ptr<AppModel> model, MainQueue& queue, std::uint64_t generation,
                           std::function<void(AppModel&)> fn);

    // Owned services.
    const LaunchOptions& launch() const { return options_.launch; }
    MediaEngine& engine() { return *engine_; }
    /// Meter ballistics over the mixer's meter rings.
    AudioMeterBank& meterBank() { return *meterBank_; }
    const std::shared_ptr<MediaEngine>& enginePtr() const { return engine_; }
    KeyStore& keyStore() { return *keyStore_; }
    const Persistence& persistence() const { return *persistence_; }
    CollectionLibrary& collections() { return *collections_; }
    ProfileLibrary& profiles() { return *profiles_; }
    /// The YouTube and Twitch accounts and the chat feed.
    AccountsController& accounts() { return *accounts_; }
    const std::shared_ptr<AccountsController>& accountsPtr() const { return accounts_; }
    MainQueue& queue() { return queue_; }
    const ModelServices& services() const { return services_; }

    // Documents. Every assignment runs the change handling (undo step, engine, save), also when
    // the value is equal.
    const SceneCollection& collection() const { return *collection_; }
    std::shared_ptr<const SceneCollection> collectionSnapshot() const { return collection_; }
    void setCollection(SceneCollection collection);
    /// A labelled change: nothing at all happens when `collection` equals the current one.
    void editCollection(SceneCollection collection, EditLabel label);
    /// Applied and saved without an undo step (program switches, restores).
    void setCollectionUnrecorded(SceneCollection collection);
    /// The transition for the next application of the collection to the engine.
    void setPendingTransition(std::optional<TransitionSpec> transition) {
        pendingTransition_ = std::move(transition);
    }
    /// A gesture's many intermediate changes become one step holding the state before it.
    void beginGesture(std::string label);
    void endGesture();

    const std::vector<Destination>& destinations() const { return destinations_; }
    void setDestinations(std::vector<Destination> destinations);

    // Destination operations; stream keys live in the key store under the destination's id.
    /// Enabled, the platform's name numbered from the second of a platform on, H.264.
    Destination addDestination(Platform platform);
    /// Matched by id; nothing for an unknown one.
    void updateDestination(const Destination& destination);
    /// Trimmed; blank deletes the key. Marks the destination's key date either way.
    void setStreamKey(std::string_view key, const Uuid& destination);
    /// The keyring refused this destination's key: it lasts until the studio quits.
    bool streamKeyUnsaved(const Uuid& destination) const;
    /// The keyring has not answered yet whether it keeps this destination's new key.
    bool streamKeyPending(const Uuid& destination) const;
    bool hasUnsavedStreamKeys() const;
    /// Offers the keys the keyring refused again (it may be unlocked or running now), on the key
    /// store's own thread: a slow or locked keyring never holds up the main queue. Observers hear of
    /// the destinations when any is kept.
    void retryUnsavedStreamKeys();
    /// Its key is kept aside so that undo can bring it back.
    void removeDestination(const Uuid& id);
    std::vector<Destination> enabledDestinations() const;
    /// For the given canvas, or the current orientation.
    OrientationSupport orientationSupport(const Destination& destination,
                                          std::optional<CanvasID> canvas = std::nullopt) const;
    std::optional<std::string> orientationHint(CanvasID canvas) const;
    std::vector<DestinationRequest> destinationRequests() const;
    std::vector<Destination> testDestinations() const;
    /// Adds (switched off) or updates one destination per server, matched by name; turns rehearsal on
    /// and keeps the certificate. Returns the number of servers.
    int addTestDestinations(const std::vector<TestServer>& servers, std::optional<Bytes> certificateDER);
    void removeTestDestinations();

    const Settings& settings() const { return settings_; }
    /// Stores the record and runs the settings reaction with the previous one.
    void setSettings(Settings settings);
    /// Changes a copy of the settings with `edit` and stores it.
    void updateSettings(const std::function<void(Settings&)>& edit);
    /// The settings reaction: undo step, canvases, audio, save, usage statistics.
    void settingsDidChange(const Settings& previous);
    int documentsRevision() const { return documentsRevision_; }
    /// What this run asked to draw with: the launch option, else the setting as it was at start.
    RendererPreference requestedRenderer() const { return rendererPreference_; }
    /// The back end that draws the pictures, and why; decided once per process.
    const RendererChoice& rendererChoice() const { return divezuz::rendererChoice(); }

    // Editing and undo.
    void undo();
    void redo();
    const std::optional<std::string>& undoLabel() const { return undoLabel_; }
    const std::optional<std::string>& redoLabel() const { return redoLabel_; }
    UndoDocument currentUndoDocument() const;
    void refreshUndoLabels();
    /// Forgets every undo and redo step (a new document was opened).
    void clearHistory();
    /// Runs `fn` with recording suspended: its changes are applied and saved, but not undoable.
    void withHistorySuspended(const std::function<void()>& fn);
    bool historySuspended() const { return historySuspended_ > 0; }
    /// Keys of removed destinations, kept so that undo can put them back.
    std::unordered_map<Uuid, std::string>& deletedKeys() { return deletedKeys_; }

    // Selection.
    const std::optional<Uuid>& selectedItemID() const { return selectedItemID_; }
    /// Also makes the selection that item alone, unless it is already part of it; none empties it.
    void setSelectedItemID(std::optional<Uuid> id);
    const std::set<Uuid>& selection() const { return selection_; }
    void setSelection(std::set<Uuid> selection);

    // Scenes and transitions. Program and preview switches and studio mode are never undo steps.
    /// Turning it on puts the preview on the program scene; either way the layer selection empties.
    void setStudioMode(bool on);
    /// The scene the editors work on: the preview scene in studio mode (when it exists), otherwise
    /// the program scene. Valid until the collection next changes.
    const StudioScene* editingScene() const;
    /// Its position among all scenes, groups included.
    std::optional<std::size_t> editingSceneIndex() const;
    /// In studio mode the scene becomes the preview, otherwise the program. `userInitiated` only
    /// decides whether usage statistics hear of it.
    void selectScene(const Uuid& scene, bool userInitiated = true);
    /// Without a transition the engine uses the collection's current one.
    void switchProgramScene(const Uuid& scene, std::optional<TransitionSpec> transition = std::nullopt);
    /// The take of studio mode: the preview scene goes to the program output.
    void transitionToProgram(std::optional<TransitionSpec> transition = std::nullopt);
    void setTransition(const TransitionSpec& transition);
    /// 0 for a cut.
    std::int64_t transitionDurationMs() const;
    /// Below 1 ms a cut, otherwise a fade of that length, whatever the transition was.
    void setTransitionDuration(std::int64_t milliseconds);
    /// Appends a scene and selects it. Without a name it is "Scene N" (N = listed scenes + 1), made
    /// unique among the listed scenes like a given name. Returns the new scene.
    Uuid addScene(std::optional<std::string> name = std::nullopt);
    /// A copy named "… copy" right after the scene, with its own copies of the groups it holds.
    void duplicateScene(const Uuid& scene);
    /// Blanks and tabs around the name are dropped; nothing is left: nothing happens.
    void renameScene(const Uuid& scene, std::string_view name);
    /// Never the last listed scene. The program cuts to the first other scene first (not part of
    /// the undo step); layers showing the scene, and what only it used, go with it.
    void deleteScene(const Uuid& scene);
    /// Positions in the listed scenes, as a list view hands them over; groups stay at the end.
    void moveScenes(const std::set<std::size_t>& offsets, std::size_t destination);

    // Layers and sources.
    /// The editing scene first, then the groups inside it, then every other scene.
    std::optional<LayerPosition> indexPath(const Uuid& item) const;
    std::optional<SceneItem> item(const std::optional<Uuid>& id) const;
    /// The group layer that shows the group holding `item`, with that group scene.
    struct ItemGroup {
        SceneItem groupItem;
        StudioScene groupScene;
    };
    std::optional<ItemGroup> groupScene(const Uuid& item) const;
    /// Both canvases' sizes from the output settings.
    CanvasSizes canvasSizes() const;
    /// Adds the source, and unless it is an audio input a layer for it on top of the editing scene,
    /// which becomes the selection. Returns the layer; none for an audio input or without a scene.
    std::optional<Uuid> addSource(SourceDescriptor source, const ItemLayout& landscape,
                                  std::optional<ItemLayout> vertical = std::nullopt);
    /// A layer showing another scene; refused with an alert when that scene already shows this one.
    std::optional<Uuid> addSceneSource(const Uuid& scene);
    /// `extending` is a modifier-click: it toggles the layer in the selection.
    void select(std::optional<Uuid> item, bool extending = false);
    /// Sources no layer uses any more go too (audio inputs stay); groups are refitted.
    void removeItems(const std::set<Uuid>& items);
    void removeSelection();
    void removeAudioInput(const Uuid& source);

    // Layer order, duplication, visibility and source edits.
    /// Towards the front for a positive step; clamped to the ends.
    void moveItem(const Uuid& item, int step);
    void moveItemToEdge(const Uuid& item, bool front);
    /// Offsets in the layer list's order (front-most first).
    void moveItems(const std::set<std::size_t>& offsets, std::size_t destination, const Uuid& scene);
    /// Copies the selected layers (not groups) with copies of their sources, each just in front of
    /// its original and 0.02 of the canvas further right and down; the copies become the selection.
    void duplicateSelection();
    /// On one canvas, or all of them when none is given; the state of the first decides.
    void toggleItemVisible(const Uuid& item, std::optional<CanvasID> canvas = std::nullopt);
    void setItemVisible(const Uuid& item, bool visible);
    void toggleLock(const Uuid& item);
    /// Blanks and tabs around the name are dropped; renames of one source in a row merge.
    void renameSource(const Uuid& source, std::string_view name);
    /// Replaces the stored descriptor with the same id and hands its audio to the engine at once.
    /// Without a key, changes of one source in a row merge.
    void updateSource(const SourceDescriptor& source, std::string label,
                      std::optional<std::string> key = std::nullopt);
    /// An empty list is stored as none.
    void updateSourceFilters(const Uuid& source, std::vector<FilterSpec> filters, std::string label,
                             std::optional<std::string> key = std::nullopt);

    // Mixer strips: each change one undoable edit that reaches the live mixer at once.
    /// −100 … +26 dB, anything not finite is −100; every level of one source shares a coalescing key.
    void setSourceVolume(const Uuid& source, double db);
    void setSourceMuted(const Uuid& source, bool muted);
    void setSourceTracks(const Uuid& source, TrackMask tracks);
    /// Off → monitor and output → monitor only → off.
    void cycleSourceMonitoring(const Uuid& source);
    /// The sources with a mixer strip: the audio inputs, then the audio of the program scene and of
    /// the scene being edited, each in document order.
    std::vector<SourceDescriptor> mixerSources() const;
    /// The sources heard in Program.
    std::set<Uuid> activeAudioSources() const;

    // Layouts and groups, on the edited canvas (the orientation).
    /// Applies `transform` to every selected layer and refits the groups that hold them.
    void editLayouts(std::string label, std::optional<std::string> key, const LayoutTransform& transform);
    void setBoundsMode(BoundsType mode);
    /// Resets the layer's vertical layout to the whole canvas ("Copy Layout from 16:9").
    void copyLandscapeLayout(const Uuid& item);
    /// Two or more selected layers, all directly in the editing scene.
    bool canGroupSelection() const;
    /// Names the group "Group N" with the smallest free N; the group layer becomes the selection.
    void groupSelection();
    bool isGroup(const Uuid& item) const;
    void ungroup(const Uuid& item);
    /// Front-most first; empty for a layer that is not a group.
    std::vector<SceneItem> groupChildItems(const Uuid& item) const;

    // Scene collections and profiles. Library failures become the alert; import and export hand
    // theirs back to the calling sheet. A failed save of the open document stops a switch, duplicate
    // or export, so that no edit is lost on the way.
    void switchCollection(const Uuid& id);
    void newCollection(std::string_view name);
    void duplicateCollection(const Uuid& id, std::string_view name);
    void renameCollection(const Uuid& id, std::string_view name);
    /// Never the last one. Afterwards the asset folders no collection uses any more are removed.
    void deleteCollection(const Uuid& id);
    /// Adds a bundle (or a bare collection file) as a new collection, not opened; its media are
    /// copied into the assets folder.
    std::expected<Uuid, DocumentError> importCollection(const std::filesystem::path& bundle);
    /// Writes a bundle into `folder` with copies of the media, its web-page addresses scrubbed of
    /// secrets like a profile export's.
    std::expected<SceneCollectionBundle::ExportReport, DocumentError>
    exportCollection(const Uuid& id, const std::filesystem::path& folder);
    /// Refused while a session exists.
    void switchProfile(const Uuid& id);
    /// Refused while a session exists; starts with the open profile's output settings.
    void newProfile(std::string_view name);
    /// Refused while a session exists; the copy's destinations carry the stream keys along.
    void duplicateProfile(const Uuid& id, std::string_view name);
    void renameProfile(const Uuid& id, std::string_view name);
    /// Refused for the open profile while live.
    void deleteProfile(const Uuid& id);
    /// Adds an exported profile file as a new profile, not opened.
    std::expected<Uuid, DocumentError> importProfile(const std::filesystem::path& file);
    /// The profile without its stream keys or anything that looks like a secret.
    std::expected<void, DocumentError> exportProfile(const Uuid& id, const std::filesystem::path& file);
    /// Where imported bundles put their media.
    std::filesystem::path assetsFolder() const;

    // Saving.
    void saveDocuments();
    /// One save 0.4 s after the last of a burst of changes.
    void scheduleSave();
    /// False (with the alert set) when the open document could not be written.
    bool saveCurrentCollection();
    bool saveCurrentProfile();
    StudioProfile makeProfile(const Uuid& id) const;
    /// The active profile's name, or "Profile".
    std::string activeProfileName() const;

    // Engine configuration.
    /// Sets each canvas whose size or rate differs from the settings; nothing while a session runs.
    void configureCanvases();
    void updateMonitorOutput();
    bool hasMonitorOutput() const { return monitorOutput_ != nullptr; }
    /// The speaker the monitor mix plays on; none without monitoring or when its name is unknown.
    std::optional<std::string> monitorDeviceName() const {
        return monitorOutput_ ? monitorOutput_->deviceName() : std::nullopt;
    }
    void thermalChanged(ThermalLevel level, bool lowPower);
    ThermalLevel thermalLevel() const { return thermalLevel_; }
    bool lowPower() const { return lowPower_; }

    // Settings operations.
    void applyAudioSettings(const Settings* previous);
    /// True when the orientation is now `canvas`; while a session runs, false with the reason in
    /// `orientationNotice`.
    bool setOrientation(CanvasID canvas);
    std::optional<std::string> switchingBlockedMessage() const;
    const std::optional<std::string>& orientationNotice() const { return orientationNotice_; }
    void setOrientationNotice(std::optional<std::string> notice);
    void applyPreset(OutputPreset preset);
    /// A preset's raw value, or "custom".
    std::string presetSelection() const;
    /// Applies the preset a raw value names; anything else ("custom") changes nothing.
    void setPresetSelection(std::string_view selection);
    void setFrameRate(CanvasID canvas, int fps);
    /// The replay buffer's estimated memory in whole megabytes.
    std::int64_t replayMemoryMB() const;
    const std::vector<HotkeyBinding>& hotkeyBindings() const { return settings_.hotkeys; }
    void setHotkeyBindings(std::vector<HotkeyBinding> bindings);
    /// Brings the hotkey centre up to date with the bindings whose targets still exist.
    void syncHotkeys();

    // Hotkey actions. The global hotkey centre calls these on the main queue.
    /// What a binding may aim at: the visible scenes, the audio inputs, and every layer of a visible
    /// scene front-most first, then the layers of the groups inside it ("Group ▸ Layer").
    HotkeyTargetNames hotkeyTargets() const;
    /// The menus' key combinations with their titles, built from the current state on every call:
    /// the fixed commands, "Scene: …" for the first nine scenes and "Quick Transition: …" for the first
    /// four quick transitions, laid over what the application's own menus add (`setMenuShortcuts`).
    KeyComboTitles menuShortcuts() const;
    /// Shortcuts of the application's menus that the model's table does not know (Quit).
    void setMenuShortcuts(KeyComboTitles shortcuts) { extraMenuShortcuts_ = std::move(shortcuts); }
    /// The key of `action` went down. A scene, source or layer that no longer exists makes it do
    /// nothing; stream and recording actions skip the go-live checklist.
    void performHotkey(const HotkeyAction& action);
    /// A view with a usage-statistics screen name was shown.
    void screenViewed(TelemetryScreen screen) { services_.telemetry->screenViewed(screen); }
    /// The key of `action` went up: push-to-talk closes (after its source's release delay),
    /// push-to-mute lets go at once, other actions ignore it.
    void hotkeyReleased(const HotkeyAction& action);
    /// Push-to-talk of `source`. A release waits the source's release delay (whole milliseconds);
    /// a press or release in the meantime makes that waiting release do nothing.
    void setHotkeyHeld(const Uuid& source, bool held);
    /// Saved, but not an undo step.
    void setMuted(const Uuid& source, bool muted);
    /// Sources whose push-to-talk or push-to-mute key is down (or whose release is still waiting).
    const std::set<Uuid>& pushHeld() const { return pushHeld_; }

    // Before going live.
    /// One shared video encode of the plan and the destinations it feeds.
    struct PlannedEncode {
        EncodingProfile profile;
        std::vector<std::string> destinations;
        std::vector<Uuid> destinationIDs;
        /// Feeds at least one destination, and every one of their platforms takes HEVC.
        bool canUseHEVC = false;
    };
    EncodingPlan plan() const;
    double plannedUploadMbps() const;
    std::vector<PlannedEncode> plannedEncodes() const;
    /// Sets the codec of those destinations whose platform takes it (one undoable edit).
    void setCodec(VideoCodec codec, const std::vector<Uuid>& destinations);
    struct RecordingReadiness {
        double freeGB = 0;
        double minutesLeft = 0;
    };
    /// None when the recording volume's free space cannot be told.
    std::optional<RecordingReadiness> recordingReadiness() const;
    std::vector<ChecklistItem> goLiveChecklist() const;

    // Upload test and ingest probes.
    /// Returns at once; one test at a time. A result lands in the settings' `lastSpeedTest`.
    void runSpeedTest();
    bool speedTestRunning() const { return speedTestRunning_; }
    const std::optional<std::string>& speedTestError() const { return speedTestError_; }
    /// Times a connection to every enabled destination's ingest; results land in `probes`.
    void probeIngests();
    /// Times a connection to one ingest server (6 s at most); `done` runs on the main queue while the
    /// model lives.
    void probeServer(const std::string& host, std::uint16_t port, bool tls,
                     std::function<void(IngestProbeResult)> done);
    const std::map<Uuid, IngestProbeResult>& probes() const { return probes_; }

    // Streaming, recording and the replay buffer. Failures land in `alertMessage`.
    /// True when live afterwards (also when it already was).
    bool startStreaming();
    void stopStreaming();
    void startRecording();
    void stopRecording(std::optional<SessionSummary> pendingSummary = std::nullopt);
    void setRecordingPaused(bool paused);
    void startReplayBuffer();
    void stopReplayBuffer();
    /// Saves in the background; `replayToast` says how it went.
    void saveReplay();
    std::filesystem::path recordingFolder() const;
    std::string recordingBaseName(CanvasID canvas, std::string_view nameTemplate, Date date) const;
    const std::shared_ptr<StreamSession>& session() const { return session_; }
    bool recordingPaused() const { return recordingPaused_; }
    /// The alert of a recording that ended without having written a file.
    static constexpr std::string_view nothingRecordedAlert =
        "Nothing was recorded: no video reached the recorder";
    /// Why the last recording ended before it was stopped (a full disk, a failed write); cleared when
    /// a recording starts.
    const std::optional<std::string>& recordingCutShort() const { return recordingCutShort_; }
    /// The output tuning of the sessions made from now on: a scripted run's own, the defaults otherwise.
    void setSessionOptions(SessionOptions options) { sessionOptions_ = std::move(options); }
    /// Recording, but no video key frame has reached the recorder yet: no file is being written.
    bool recordingWaitingForVideo() const { return recordingWaitingForVideo_; }
    const std::vector<std::filesystem::path>& lastRecordings() const { return lastRecordings_; }
    const std::vector<std::filesystem::path>& lastReplayClips() const { return lastReplayClips_; }
    const std::optional<std::string>& replayToast() const { return replayToast_; }
    void setReplayToast(std::optional<std::string> toast);
    const std::optional<SessionSummary>& summary() const { return summary_; }
    void clearSummary();
    int pendingRecordingStops() const { return pendingRecordingStops_; }

    // Quitting. The quit command, SIGTERM and the session's logout all end here.
    /// Stops everything for the end of the program: the live state clears at once, the session
    /// finishes its files, and then, once, when the session is done or after 5 s at the latest,
    /// the model shuts down (engine threads joined, documents saved and flushed) and `done` runs
    /// on the main queue to end the event loop. Without a session that happens at once.
    void finishForQuit(std::function<void()> done);
    bool isFinishing() const { return finishing_; }

    // Statistics and meters, kept current by two loops on the main queue.
    /// One statistics pass: process figures, compositor, outputs and their bitrate history, disk.
    void statsTick();
    bool statsPanelVisible() const { return statsPanelVisible_; }
    /// The statistics view says when it is on screen; coming on screen runs a tick at once.
    void setStatsPanelVisible(bool visible);
    /// By output (destination) id.
    const std::map<std::string, OutputStats>& outputStats() const { return outputStats_; }
    std::optional<OutputStats> outputStats(const Uuid& destination) const;
    /// The newest 60 bitrate samples (kbit/s) per output, oldest first.
    const std::map<std::string, std::vector<double>>& bitrateHistory() const { return bitrateHistory_; }
    const std::vector<EncoderStats>& encoderStats() const { return encoderStats_; }
    /// The outputs of the stream that ended last, as they ended (stopped, their tail sent), sorted by
    /// name; empty until a stream has ended. The live figures above are emptied at the stop.
    const std::vector<OutputStats>& endedOutputStats() const { return endedOutputStats_; }
    /// The encodes of the session that ended last, as they ended.
    const std::vector<EncoderStats>& endedEncoderStats() const { return endedEncoderStats_; }
    const CompositorStats& compositorStats() const { return compositorStats_; }
    /// Which stage of the running session can't keep up (the canvas, an encoder), in figures of this
    /// computer, and what to do; none while everything keeps up. Changes only when a stage falls behind
    /// or keeps up again, never from one tick to the next.
    const std::optional<std::string>& paceNotice() const { return paceWatch_.notice(); }
    double cpuPercent() const { return cpuPercent_; }
    std::optional<double> gpuPercent() const { return gpuPercent_; }
    double memoryMB() const { return memoryMB_; }
    const DiskStatus& diskGuardState() const { return diskGuardState_; }
    /// A test's stand-in for the recording volume's free bytes.
    void setFreeSpaceOverride(std::function<std::optional<std::int64_t>()> read) {
        freeSpaceOverride_ = std::move(read);
    }
    /// Reads the free bytes of the recording folder's own volume as the disk guard does (the
    /// override included); callable on any thread, so a slow mount never holds up the caller.
    std::function<std::optional<std::int64_t>()> recordingFreeSpaceReader() const;
    const MeterStore& meters() const { return meters_; }

    // Derived state.
    bool hasSession() const { return session_ != nullptr; }
    bool isLive() const { return liveSince_.has_value(); }
    bool isRecording() const { return recordingSince_.has_value(); }
    bool isReplayActive() const { return isReplayActive_; }
    const std::optional<Date>& liveSince() const { return liveSince_; }
    const std::optional<Date>& recordingSince() const { return recordingSince_; }
    bool debugFakeLive() const { return debugFakeLive_; }
    std::optional<Date> displayedLiveSince() const;
    UpdateStatus updateStatus() const;
    const std::optional<UpdateRequirement>& updateRequirement() const { return updateRequirement_; }
    void setUpdateRequirement(std::optional<UpdateRequirement> requirement);
    std::vector<SourceDescriptor> audioSources() const;
    std::optional<Uuid> focusedAudioSourceID() const;

    // View state.
    /// The alert to show now; the ones raised meanwhile wait behind it, in order.
    const std::optional<std::string>& alertMessage() const { return alerts_.current(); }
    /// How many alerts were raised so far and the last one's text, shown or waiting: what an action
    /// raised, where the alert on screen may be an older one.
    std::size_t alertsRaised() const { return alerts_.raisedCount(); }
    const std::optional<std::string>& latestAlert() const { return alerts_.latest(); }
    /// A message joins the alerts (unless the same text is shown or waiting already); none dismisses
    /// the current one, and the next comes up.
    void setAlertMessage(std::optional<std::string> message);
    /// Adds a line to the last alert when that one is made of such lines and not on screen yet (what
    /// the start-up found damaged is told in one alert once the window is up), or raises it on its own.
    void addStartAlert(const std::string& text);
    /// The current alert went on screen: it no longer takes lines.
    void alertShown();
    /// The user is done with the alert that read `shown`; nothing happens when another is current by now.
    void dismissAlert(const std::string& shown);
    const std::optional<std::string>& settingsPane() const { return settingsPane_; }
    void setSettingsPane(std::optional<std::string> pane);
    const std::optional<Uuid>& mixerFocusID() const { return mixerFocusID_; }
    void setMixerFocusID(std::optional<Uuid> id);
    /// The advanced audio properties sheet is asked for.
    bool audioPropertiesShown() const { return audioPropertiesShown_; }
    void setAudioPropertiesShown(bool shown);
    /// The source whose properties sheet is asked for.
    const std::optional<Uuid>& propertiesSourceID() const { return propertiesSourceID_; }
    void setPropertiesSourceID(std::optional<Uuid> id);
    /// The source whose video filters sheet is asked for.
    const std::optional<Uuid>& filtersSourceID() const { return filtersSourceID_; }
    void setFiltersSourceID(std::optional<Uuid> id);
    /// The library whose collections-and-profiles sheet is asked for.
    const std::optional<DocumentMode>& documentSheet() const { return documentSheet_; }
    void setDocumentSheet(std::optional<DocumentMode> mode);
    // Audio filters (AppModelFilters.cpp).
    /// The source whose audio filters sheet is asked for.
    const std::optional<Uuid>& audioFiltersSourceID() const { return audioFiltersSourceID_; }
    void setAudioFiltersSourceID(std::optional<Uuid> id);
    /// Replaces the source's whole audio filter list (an empty list is stored as none) as at most one
    /// undo step, then hands the source to the live mixer, also when nothing changed.
    void updateSourceAudioFilters(const Uuid& source, std::vector<AudioFilterSpec> filters, std::string label,
                                  std::optional<std::string> key = std::nullopt);

private:
    AppModel(MainQueue& queue, AppModelOptions options);
    void start();
    void openDocuments();
    std::optional<SceneCollection> loadActiveCollection();
    std::optional<StudioProfile> loadActiveProfile();
    /// Reads "settings.json"; a damaged one is kept aside, logged and reported once.
    void loadSettings();
    /// Writes "settings.json", keeping the version before as its backup.
    std::expected<void, std::string> writeSettings() const;
    /// Moves the damaged files of a document aside so that this run's state can be saved under its
    /// name; returns the name the first was kept under, none when one could not be moved.
    std::optional<std::string> keepAside(const std::vector<std::filesystem::path>& files);
    void reportSaveError(std::string_view what, const std::string& message);

    enum class DocumentLibrary { collections, profiles };
    /// Tells the user, once each, about the documents of `library` that opened damaged since the
    /// last call (their files are kept aside already).
    void tellDocumentDamage(DocumentLibrary library);
    void renameEntry(const Uuid& id, std::string_view name, DocumentLibrary library);
    void applyProfile(const StudioProfile& profile);
    /// Replaces the open collection without an undo step and forgets the history.
    void openCollection(SceneCollection collection);
    void bumpDocumentsRevision();
    /// Writes the open document under the active entry, unless it is a stand-in.
    std::expected<void, LibraryError> writeCurrentCollection();
    std::expected<void, LibraryError> writeCurrentProfile();

    /// The compositor's native source sizes on one canvas.
    NativeSizeLookup nativeSizes(CanvasID canvas) const;
    void releasePushToTalk(const Uuid& source);

    void assignCollection(std::shared_ptr<const SceneCollection> collection);
    void recordEdit(const SceneCollection& previous);
    void recordDestinationsEdit(const std::vector<Destination>& previous);
    void recordSettingsEdit(const Settings& previous);
    void applyRestoredDocument(const UndoDocument& document);
    void applyUndoSnapshot(const UndoDocument& document);
    void record(UndoDocument before, EditLabel label);

    void scheduleStatsTick();
    void scheduleMeterPoll();
    void meterPoll();
    void checkDiskGuard();
    void reportOutputState(const OutputStats& stats);
    std::shared_ptr<StreamSession> makeSession();
    void releaseSessionIfIdle();
    /// Keeps the stopped stream's outputs' figures: `atStop` now, the final ones once they closed.
    void keepEndedOutputStats(std::vector<OutputStats> atStop,
                              std::map<std::string, std::shared_ptr<RTMPOutput>> outputs);
    /// `cutShortBy`: why the model stops a recording the user did not stop.
    void endRecording(std::optional<SessionSummary> pendingSummary, std::optional<std::string> cutShortBy);
    /// A recorder that stopped writing ends its recording now rather than when the user stops it.
    void checkRecordingFailure();
    /// `wrote`: the recorder wrote something, whether or not its files are still there.
    void finishRecordingStop(std::vector<std::filesystem::path> files, bool showSummary,
                             std::optional<SessionSummary> pending, double seconds,
                             std::optional<std::string> cutShortBy, std::optional<std::string> failure,
                             bool wrote);

    void notify(ChangeSet changes);
    template <class T> bool assign(T& field, T value, ChangeSet change);

    MainQueue& queue_;
    AppModelOptions options_;
    ModelServices services_;
    std::uint64_t generation_ = 1;
    bool shutDown_ = false;

    std::unique_ptr<Persistence> persistence_;
    std::shared_ptr<KeyStore> keyStore_;
    std::shared_ptr<MediaEngine> engine_;
    std::unique_ptr<AudioMeterBank> meterBank_;
    std::unique_ptr<CollectionLibrary> collections_;
    std::unique_ptr<ProfileLibrary> profiles_;
    std::shared_ptr<AccountsController> accounts_;

    std::shared_ptr<const SceneCollection> collection_;
    std::vector<Destination> destinations_;
    Settings settings_;
    RendererPreference rendererPreference_ = RendererPreference::automatic;
    int documentsRevision_ = 0;

    EditHistory<UndoDocument> history_{200, 1.0};
    std::optional<std::string> undoLabel_;
    std::optional<std::string> redoLabel_;
    int historySuspended_ = 0;
    std::optional<EditLabel> pendingEditLabel_;
    std::optional<TransitionSpec> pendingTransition_;
    std::unordered_map<Uuid, std::string> deletedKeys_;

    std::optional<Uuid> selectedItemID_;
    std::set<Uuid> selection_;

    std::shared_ptr<StreamSession> session_;
    std::shared_ptr<SessionStops> stopping_;
    /// Sessions let go whose stop may still run; a quit abandons those still alive.
    std::vector<std::weak_ptr<StreamSession>> letGo_;
    std::optional<Date> liveSince_;
    std::optional<Date> recordingSince_;
    bool recordingPaused_ = false;
    bool recordingWaitingForVideo_ = false;
    bool isReplayActive_ = false;
    bool recordingTiedToStream_ = false;
    bool replayTiedToStream_ = false;
    int pendingRecordingStops_ = 0;
    std::vector<std::filesystem::path> lastRecordings_;
    std::optional<std::string> recordingCutShort_;
    SessionOptions sessionOptions_;
    std::vector<std::filesystem::path> lastReplayClips_;
    std::optional<std::string> replayToast_;
    std::optional<SessionSummary> summary_;
    bool debugFakeLive_ = false;
    Date debugFakeSince_;
    std::optional<UpdateRequirement> updateRequirement_;

    std::unique_ptr<MonitorOutput> monitorOutput_;
    ThermalLevel thermalLevel_ = ThermalLevel::nominal;
    bool lowPower_ = false;
    KeyComboTitles extraMenuShortcuts_;
    std::set<Uuid> pushHeld_;
    std::unordered_map<Uuid, std::uint64_t> pttGeneration_;
    EventThrottle hotkeyTelemetry_;

    /// The open document stands in for an entry that could not be read after a delete: it is never
    /// saved under that entry.
    bool collectionStandIn_ = false;
    bool profileStandIn_ = false;

    AlertQueue alerts_;
    std::optional<std::string> orientationNotice_;
    std::optional<std::string> settingsPane_;
    std::optional<Uuid> mixerFocusID_;
    bool audioPropertiesShown_ = false;
    std::optional<Uuid> propertiesSourceID_;
    std::optional<Uuid> filtersSourceID_;
    std::optional<DocumentMode> documentSheet_;
    std::optional<Uuid> audioFiltersSourceID_;

    CancelHandle saveTask_;
    CancelHandle statsTask_;
    CancelHandle meterTask_;
    bool statsPanelVisible_ = false;
    bool finishing_ = false;
    bool speedTestRunning_ = false;
    std::optional<std::string> speedTestError_;
    std::shared_ptr<UploadSpeedTester> speedTester_;
    std::map<Uuid, IngestProbeResult> probes_;
    std::unique_ptr<SerialQueue> probeQueue_;
    ProcessMetrics metrics_{queue_};
    std::map<std::string, OutputStats> outputStats_;
    std::map<std::string, std::vector<double>> bitrateHistory_;
    std::vector<EncoderStats> encoderStats_;
    std::vector<OutputStats> endedOutputStats_;
    std::uint64_t streamStops_ = 0;
    std::vector<EncoderStats> endedEncoderStats_;
    PaceWatch paceWatch_;
    CompositorStats compositorStats_;
    double cpuPercent_ = 0;
    std::optional<double> gpuPercent_;
    double memoryMB_ = 0;
    DiskGuard diskGuard_;
    DiskStatus diskGuardState_;
    std::optional<MainQueue::TimePoint> lastDiskCheck_;
    std::function<std::optional<std::int64_t>()> freeSpaceOverride_;
    std::map<std::string, std::string> telemetryOutputStates_;
    MeterStore meters_;
    std::map<ObserverID, Observer> observers_;
    ObserverID nextObserver_ = 1;
};

template <class T> bool AppModel::assign(T& field, T value, ChangeSet change) {
    bool changed;
    if constexpr (std::is_floating_point_v<T>)
        changed = field != value;
    else
        changed = !(field == value);
    field = std::move(value);
    if (changed) notify(change);
    return changed;
}

} // namespace divezuz
