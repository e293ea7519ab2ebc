/*
 * Turns a scene collection into running sources and keeps the compositor, the mixer and the filter
 * runtime in step with it. `apply` drives the work: `reconcile` edits the live tables under
 * `liveMutex_` and returns lists, and the sources on them are stopped and started after that lock
 * is released. Stinger files load on the worker pool and reach the compositor as versioned tables.
 * Configuration, live sources, stinger state and audio activity each have a mutex, and the code
 * here holds only one of them at a time.
 */
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/model/AudioActivity.h"
#include "VavirAzozuzOda/sources/LiveUpdatableSource.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/RegularFile.h"
#include "platform/hostclock/HostClock.h"

namespace divezuz {
namespace {

/// Bookmarks are kept in documents but never resolve on this platform: the path is the file.
std::optional<std::filesystem::path> defaultResolve(const FileRef& ref) {
    return std::filesystem::path(ref.path);
}

/// A source without a descriptor or without a filter list runs no filters.
std::vector<AudioFilterSpec> audioFiltersOf(const SourceDescriptor* descriptor) {
    if (!descriptor || !descriptor->audioFilters) return {};
    return *descriptor->audioFilters;
}

/// LUT and mask files are opened like every other document file: regular files only, never
/// blocking on a device or FIFO, read up to a cap; pictures are checked for size before decoding.
FilterFileAccess documentFileAccess() {
    FilterFileAccess access;
    access.read = [](const std::filesystem::path& path, std::uint64_t limit) -> std::optional<std::string> {
        auto bytes = readRegularFile(path, limit);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
    access.decodeImage = [](const std::filesystem::path& path) -> std::optional<Bitmap> {
        // The decoder gets the path taken from the open file, not the original `path`, so `file`
        // has to stay open until the decode returns.
        auto file = RegularFile::open(path, FilterRuntime::kMaxFileSize);
        if (!file) return std::nullopt;
        return decodeStillImage(file->procPath());
    };
    return access;
}

} // namespace

// The engine has to be owned by a shared_ptr: `prepareStingers` uses weak_from_this(), which would
// otherwise give an empty pointer, and the queued loads would do nothing.
std::shared_ptr<MediaEngine> MediaEngine::make(std::shared_ptr<const SourceFactory> factory,
                                               std::shared_ptr<RenderClock> clock,
                                               ImageContext::Renderer renderer) {
    return std::shared_ptr<MediaEngine>(new MediaEngine(std::move(factory), std::move(clock), renderer));
}

MediaEngine::MediaEngine(std::shared_ptr<const SourceFactory> factory, std::shared_ptr<RenderClock> clock,
                         ImageContext::Renderer renderer)
    : compositor_(std::make_unique<Compositor>(std::move(clock), renderer)),
      mixer_(std::make_unique<AudioMixer>()), fanout_(std::make_unique<PacketFanout>()),
      stingerAudio_(std::make_shared<StingerAudioSource>()), originTicks_(HostClock::now()),
      factory_(std::move(factory)), resolveFile_(defaultResolve), prepare_(prepareStinger) {
    // The stinger strip belongs to the engine and has no descriptor in a collection;
    // `updateActivity` therefore treats it as active.
    AudioChannelSettings settings;
    settings.global = true;
    mixer_->setSource(stingerAudio_, settings);
    FilterRuntime::shared().setFileAccess(documentFileAccess());
}

MediaEngine::~MediaEngine() {
    compositor_->stop();
    mixer_->stop();
}

MediaTime MediaEngine::origin() const {
    return HostClock::mediaTime(originTicks_);
}

std::shared_ptr<const SourceFactory> MediaEngine::factory() const {
    LockGuard lock(configMutex_);
    return factory_;
}

// Takes effect at the next `reconcile`, which fetches the factory once at its start; sources
// already live are not rebuilt.
void MediaEngine::setFactory(std::shared_ptr<const SourceFactory> factory) {
    LockGuard lock(configMutex_);
    factory_ = std::move(factory);
}

FileResolver MediaEngine::resolveFile() const {
    LockGuard lock(configMutex_);
    return resolveFile_;
}

void MediaEngine::setResolveFile(FileResolver resolve) {
    LockGuard lock(configMutex_);
    // An empty function restores the default, so `loadStinger` can call its copy without a check.
    resolveFile_ = resolve ? std::move(resolve) : FileResolver(defaultResolve);
}

void MediaEngine::setStingerPrepare(StingerPrepare prepare) {
    LockGuard lock(configMutex_);
    prepare_ = prepare ? std::move(prepare) : StingerPrepare(prepareStinger);
}

// Both get the same origin ticks, so picture and sound count time from one zero, the one `origin`
// reports.
void MediaEngine::start() {
    compositor_->start(originTicks_);
    mixer_->start(originTicks_);
}

void MediaEngine::stop() {
    compositor_->stop();
    mixer_->stop();
    // The pointers are copied out so that stop() runs without `liveMutex_`; a slow stop would
    // otherwise block `videoSource` and `audioSource`.
    std::vector<std::shared_ptr<VideoSource>> video;
    std::vector<std::shared_ptr<AudioSource>> audio;
    {
        LockGuard lock(liveMutex_);
        for (const auto& [id, source] : live_.video)
            video.push_back(source);
        for (const auto& [id, source] : live_.audio)
            audio.push_back(source);
    }
    for (const auto& source : video)
        source->stop();
    for (const auto& source : audio)
        source->stop();
}

void MediaEngine::configureCanvas(CanvasID canvas, const CanvasConfig& config) {
    // An unchanged configuration is not set again on the compositor.
    if (compositor_->canvas(canvas) == config) return;
    compositor_->setCanvas(canvas, config);
}

double MediaEngine::transitionSeconds() const {
    return compositor_->transitionSeconds();
}

void MediaEngine::setTransitionSeconds(double seconds) {
    compositor_->setTransitionSeconds(seconds);
}

// Works in three passes under one lock: drop what is gone or changed, create what is missing, then
// hand the live sources their new descriptors. It starts and stops nothing itself; `apply` must
// act on the returned lists.
MediaEngine::StopLists MediaEngine::reconcile(const SceneCollection& collection) {
    auto factory = this->factory();
    StopLists lists;
    std::unordered_map<Uuid, const SourceDescriptor*> wanted;
    // When two descriptors share an id, the first one wins. The pointers lead into `collection`
    // and are used only during this call.
    for (const SourceDescriptor& descriptor : collection.sources)
        wanted.try_emplace(descriptor.id, &descriptor);

    LockGuard lock(liveMutex_);
    for (auto it = live_.descriptors.begin(); it != live_.descriptors.end();) {
        auto found = wanted.find(it->first);
        // A source whose identity changed falls through like a removed one. If its `colorHex`
        // differs, say, the old object goes to `stopVideo`, its descriptor is erased, and the
        // second pass finds the id missing and builds a new source.
        if (found != wanted.end() && sameLiveSource(*found->second, it->second)) {
            ++it;
            continue;
        }
        std::shared_ptr<VideoSource> video;
        if (auto v = live_.video.find(it->first); v != live_.video.end()) {
            video = v->second;
            lists.stopVideo.push_back(video);
            live_.video.erase(v);
        }
        if (auto a = live_.audio.find(it->first); a != live_.audio.end()) {
            // One object that is both is stopped once, as a video source; only its strip goes.
            if (video && dynamic_cast<AudioSource*>(video.get()) == a->second.get())
                lists.dropStrips.push_back(it->first);
            else
                lists.stopAudio.push_back(a->second);
            live_.audio.erase(a);
        }
        it = live_.descriptors.erase(it);
    }

    auto audioStep = [&](const SourceDescriptor& descriptor) {
        liveMutex_.assertHeld(); // called below, under the lock
        // A video source that is also an audio source has already filled this slot, so no second
        // audio source is made for it.
        if (live_.audio.contains(descriptor.id) || !factory) return;
        if (auto audio = factory->makeAudioSource(descriptor)) {
            live_.audio[descriptor.id] = audio;
            lists.startAudio.push_back(audio);
        }
    };
    for (const auto& [id, descriptor] : wanted) {
        if (live_.descriptors.contains(id)) continue;
        // Recorded first, so that a creation that yields nothing is not retried by every apply.
        live_.descriptors[id] = *descriptor;
        if (isGlobalAudio(descriptor->kind)) {
            audioStep(*descriptor);
            continue;
        }
        // Scene-backed kinds keep a recorded descriptor but get no source object.
        if (isSceneBacked(descriptor->kind)) continue;
        if (auto video = factory ? factory->makeVideoSource(*descriptor) : nullptr) {
            live_.video[id] = video;
            lists.startVideo.push_back(video);
            // The same object goes into both tables but only onto `startVideo`, so `apply` starts
            // it once.
            if (auto both = std::dynamic_pointer_cast<AudioSource>(video)) live_.audio[id] = both;
        }
        if (hasAudio(descriptor->kind)) audioStep(*descriptor);
    }

    // Runs for kept and new sources alike. This is how changes that `sameLiveSource` ignores, such
    // as a text's wording, reach a source that stays, and the stored descriptor becomes the base
    // of the next comparison.
    for (const auto& [id, descriptor] : wanted) {
        if (auto v = live_.video.find(id); v != live_.video.end())
            if (auto* updatable = dynamic_cast<LiveUpdatableSource*>(v->second.get()))
                updatable->update(*descriptor);
        live_.descriptors[id] = *descriptor;
    }
    return lists;
}

// The order matters: old sources stop and lose their strips before new ones start, and the
// compositor has the new source and stinger tables before it gets the collection that refers to
// them.
void MediaEngine::apply(const SceneCollection& collection, const std::optional<TransitionSpec>& transition) {
    StopLists lists = reconcile(collection);
    for (const auto& source : lists.stopVideo)
        source->stop();
    for (const auto& source : lists.stopAudio)
        source->stop();
    // Strips must go before the `setSource` calls below, because a rebuilt source comes back under
    // the same id and its new strip would be removed instead.
    for (const auto& source : lists.stopAudio)
        mixer_->removeSource(source->id());
    for (const Uuid& id : lists.dropStrips)
        mixer_->removeSource(id);
    for (const auto& source : lists.startVideo)
        source->start();
    for (const auto& source : lists.startAudio)
        source->start();

    SourceTable video;
    std::unordered_map<Uuid, std::shared_ptr<AudioSource>> audio;
    {
        LockGuard lock(liveMutex_);
        video = SourceTable(live_.video.begin(), live_.video.end());
        audio = live_.audio;
    }
    compositor_->setSources(std::move(video));
    // Every live audio source is set again, not only the new ones, so changed settings and filters
    // reach strips that stay.
    for (const auto& [id, source] : audio) {
        const SourceDescriptor* descriptor = collection.source(id);
        mixer_->setSource(source, descriptor ? descriptor->channelSettings() : AudioChannelSettings{},
                          audioFiltersOf(descriptor));
    }

    // Kernels compile and filter files load in the background; until then filters pass pictures through.
    FileResolver resolve = resolveFile();
    // A slot is the path plus whether it serves as a mask. One file used both as LUT and as image
    // mask gives two entries, (path, false) and (path, true).
    std::set<FilterRuntime::Slot> inUse;
    for (const SourceDescriptor& descriptor : collection.sources) {
        if (!descriptor.filters || descriptor.filters->empty()) continue;
        for (const FilterSpec& spec : *descriptor.filters)
            if (spec.file && (spec.kind == FilterKind::lut || spec.kind == FilterKind::imageMask))
                inUse.emplace(spec.file->path, spec.kind == FilterKind::imageMask);
    }
    FilterRuntime::shared().setInUse(std::move(inUse));
    for (const SourceDescriptor& descriptor : collection.sources)
        if (descriptor.filters && !descriptor.filters->empty())
            FilterChain::prepare(*descriptor.filters, resolve);

    // Includes the transition passed for this call, which may be neither the current nor a quick
    // one; `prepareStingers` drops the players of paths that are not listed.
    std::vector<TransitionSpec> specs{collection.transitions.current};
    specs.insert(specs.end(), collection.transitions.quick.begin(), collection.transitions.quick.end());
    if (transition) specs.push_back(*transition);
    prepareStingers(specs);

    // Read before `setCollection`, which can begin a transition; `updateActivity` compares this
    // value with the later one to notice the start.
    std::optional<TransitionInfo> before = compositor_->activeTransition();
    compositor_->setCollection(collection, transition);
    // A rebuilt source's strip is new and starts silent even when its id stays active.
    updateActivity(collection, before, !lists.startAudio.empty() || !lists.startVideo.empty());
}

// Forces a rebuild even when the descriptor is unchanged. With the id erased from the live tables,
// the `reconcile` inside `apply` sees it as missing and creates the source anew.
void MediaEngine::reload(const Uuid& id, const SceneCollection& collection) {
    std::shared_ptr<VideoSource> video;
    std::shared_ptr<AudioSource> audio;
    {
        LockGuard lock(liveMutex_);
        if (auto v = live_.video.find(id); v != live_.video.end()) {
            video = v->second;
            live_.video.erase(v);
        }
        if (auto a = live_.audio.find(id); a != live_.audio.end()) {
            audio = a->second;
            live_.audio.erase(a);
        }
        live_.descriptors.erase(id);
    }
    if (video) video->stop();
    // An object that is both video and audio was stopped on the line above. Without a video source
    // the cast of null gives null, so the audio source is stopped here.
    if (audio && dynamic_cast<AudioSource*>(video.get()) != audio.get()) audio->stop();
    // `apply` cannot do this removal: the id has already left the live tables, so it will not
    // appear in the stop lists.
    mixer_->removeSource(id);
    compositor_->removeSource(id);
    apply(collection);
}

// Changes the strip without a full `apply`. The settings are sent even when no audio source is
// live, while the filters need one. The descriptor in `live_` stays as it was, which forces no
// rebuild because the identity check ignores audio settings.
void MediaEngine::updateAudio(const SourceDescriptor& descriptor) {
    AudioChannelSettings settings = descriptor.channelSettings();
    mixer_->updateSettings(descriptor.id, settings);
    if (auto source = audioSource(descriptor.id))
        mixer_->setSource(source, settings, audioFiltersOf(&descriptor));
}

std::shared_ptr<VideoSource> MediaEngine::videoSource(const Uuid& id) const {
    LockGuard lock(liveMutex_);
    auto found = live_.video.find(id);
    return found == live_.video.end() ? nullptr : found->second;
}

std::shared_ptr<AudioSource> MediaEngine::audioSource(const Uuid& id) const {
    LockGuard lock(liveMutex_);
    auto found = live_.audio.find(id);
    return found == live_.audio.end() ? nullptr : found->second;
}

// Gives nothing while the file is still loading, and also when its load failed.
std::optional<double> MediaEngine::stingerDuration(const FileRef& ref) const {
    LockGuard lock(stingerMutex_);
    auto found = stingerState_.players.find(ref.path);
    if (found == stingerState_.players.end()) return std::nullopt;
    return found->second->duration;
}

void MediaEngine::prepareStingers(const std::vector<TransitionSpec>& specs) {
    std::vector<FileRef> refs;
    std::set<std::string> paths;
    for (const TransitionSpec& spec : specs)
        if (spec.kind == TransitionKind::stinger && spec.stinger) {
            refs.push_back(*spec.stinger);
            paths.insert(spec.stinger->path);
        }
    std::vector<FileRef> taken;
    {
        LockGuard lock(stingerMutex_);
        // Players that no transition names any more are forgotten here.
        std::erase_if(stingerState_.players, [&](const auto& entry) { return !paths.contains(entry.first); });
        for (const FileRef& ref : refs) {
            // Marking a path as loading inside the loop also catches duplicates. With refs a, a, b
            // and b already loaded, the first a is taken, the second a and b are skipped, and
            // `inFlight` grows by 1. A path whose load failed is in neither set, so the next call
            // tries it again.
            if (stingerState_.players.contains(ref.path) || stingerState_.loading.contains(ref.path))
                continue;
            stingerState_.loading.insert(ref.path);
            taken.push_back(ref);
        }
        // Counted under the same lock and before the jobs are queued, so `waitForStingerLoads`
        // cannot see 0 between the two steps.
        stingerState_.inFlight += int(taken.size());
    }
    // Publishes at once so that dropped stingers leave the compositor without waiting for a load
    // to finish.
    publishStingers();
    // A weak pointer keeps queued loads from holding the engine alive; a job that runs after the
    // engine is gone does nothing.
    std::weak_ptr<MediaEngine> weak = weak_from_this();
    for (const FileRef& ref : taken)
        WorkerPool::shared().async([weak, ref] {
            if (auto self = weak.lock()) self->loadStinger(ref);
        });
}

// Runs on a worker thread. The two functions are copied out first so that resolving and preparing
// the file, which may be slow, hold no lock.
void MediaEngine::loadStinger(const FileRef& ref) {
    StingerPrepare prepare;
    FileResolver resolve;
    {
        LockGuard lock(configMutex_);
        prepare = prepare_;
        resolve = resolveFile_;
    }
    auto url = resolve(ref);
    std::shared_ptr<const PreparedStinger> player = url ? prepare(*url) : nullptr;
    {
        LockGuard lock(stingerMutex_);
        // Cleared on failure too, otherwise the path would count as loading and never be tried
        // again.
        stingerState_.loading.erase(ref.path);
        if (player) stingerState_.players[ref.path] = player;
    }
    publishStingers();
    {
        LockGuard lock(stingerMutex_);
        // Lowered only after `publishStingers`, so a thread waiting for idle wakes when the result
        // has already been handed over.
        stingerState_.inFlight -= 1;
    }
    stingerIdle_.notify_all();
}

void MediaEngine::publishStingers() {
    // The copy and its version are taken together, so a copy taken earlier never replaces a later
    // one, whichever thread hands its copy over first.
    StingerPlayers copy;
    std::uint64_t version = 0;
    {
        LockGuard lock(stingerMutex_);
        copy = stingerState_.players;
        version = ++stingerState_.version;
    }
    StingerTable videos;
    // A stinger without video stays among the published players but is left out of the
    // compositor's table.
    for (const auto& [path, stinger] : copy)
        if (stinger && stinger->video) videos.emplace(path, stinger->video);
    // If one thread takes version 5 and another takes 6 and publishes first, the late 5 is refused
    // and its table does not go to the compositor.
    if (published_.publish(version, std::move(copy))) compositor_->setStingers(std::move(videos), version);
}

void MediaEngine::waitForStingerLoads() {
    UniqueLock lock(stingerMutex_);
    // Loads queued by another thread during the wait raise `inFlight` and prolong it.
    lock.wait(stingerIdle_, [&] {
        stingerMutex_.assertHeld(); // the wait calls us with the lock held again
        return stingerState_.inFlight == 0;
    });
}

int MediaEngine::activityUpdates() const {
    LockGuard lock(activityMutex_);
    return activityUpdates_;
}

// Plays a stinger's sound when its transition has just begun, then tells the mixer which sources
// are active. `before` must have been read ahead of the collection change, or a new transition
// would look like one already running.
void MediaEngine::updateActivity(const SceneCollection& collection,
                                 const std::optional<TransitionInfo>& before, bool newStrips) {
    std::optional<TransitionInfo> after = compositor_->activeTransition();
    // A transition that was already running and is unchanged does not count as started, so its
    // sound is not played a second time.
    bool started = after && (!before || *before != *after);
    if (started && after->kind == TransitionKind::stinger && after->stingerPath) {
        std::shared_ptr<const StingerAudioClip> clip;
        {
            LockGuard lock(stingerMutex_);
            if (auto found = stingerState_.players.find(*after->stingerPath);
                found != stingerState_.players.end())
                clip = found->second->audio;
        }
        // The clip is tied to the transition's own start time rather than to the moment of this
        // call. If the stinger is not loaded yet or has no audio, nothing is played.
        if (clip) stingerAudio_->play(clip, after->start);
    }

    std::set<Uuid> ids = mixer_->sourceIDs();
    const StudioScene* program = collection.activeScene();
    std::set<Uuid> active =
        AudioActivity::activeSources(collection, program ? std::optional<Uuid>(program->id) : std::nullopt);
    // Strips without a descriptor in the collection, such as the engine's stinger strip, belong to
    // no scene and would otherwise be left out of the active set.
    for (const Uuid& id : ids)
        if (!collection.source(id)) active.insert(id);

    bool changed = false;
    {
        LockGuard lock(activityMutex_);
        // `activeAudio_` is empty before the first call, which therefore counts as a change. The
        // strip ids are compared as well, since a strip can come or go while the active set stays
        // the same.
        changed = newStrips || !activeAudio_ || activeAudio_->first != active || activeAudio_->second != ids;
        activeAudio_ = std::pair(active, ids);
        // A call that sees both a start and a change adds 1, not 2.
        if (started || changed) activityUpdates_ += 1;
    }
    if (!started && !changed) return;
    std::optional<AudioMixer::ActivityTransition> window;
    // Only a transition that has just started gives the mixer a window; a plain change of the
    // active set goes without one.
    if (started) window = AudioMixer::ActivityTransition{after->start, after->duration};
    mixer_->setActivity(active, window);
}

} // namespace divezuz
