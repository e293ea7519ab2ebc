/*
 * Runs the outputs, the recording and the replay buffer of one canvas as named users of shared
 * encoder slots. A start acquires encodes under a user name, builds the consumer and adds it to
 * the engine's fan-out. Stopping an output or a recording sets an end instant and leaves the
 * consumer listening until its tracks have passed that instant or time runs out; only then is it
 * removed and closed. Session state changes under the recursive lock, waiting happens on a grace
 * queue, and closing runs on the worker pool. The finishingRuns_ count ties these together: the
 * final release of all encodes starts only once it is zero.
 */
#include "VavirAzozuzOda/session/StreamSession.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/encoding/BandwidthBudget.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/encoding/ProfilePlanner.h"
#include "VavirAzozuzOda/recording/RecordingWriter.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/Uuid.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <malloc.h>

namespace divezuz {

namespace {

SessionConfig configFor(const EncodingSettings& settings, CanvasID canvas) {
    SessionConfig config({}, settings);
    config.canvas = canvas;
    return config;
}

CanvasConfig canvasConfig(const EncodingSettings& settings, CanvasID canvas) {
    const auto& wanted = settings.canvas(canvas);
    return CanvasConfig{wanted.width, wanted.height, wanted.fps};
}

/// Waits out the grace of stopped recordings; the finishing itself runs on the worker pool.
SerialQueue& graceQueue() {
    // Created on first use and shared by every session in the process. It is serial, so whatever
    // runs here must stay short; anything that can block is handed to the worker pool.
    static SerialQueue queue("session.recording.grace");
    return queue;
}

} // namespace

std::shared_ptr<StreamSession> StreamSession::make(SessionEngine engine, EncodingSettings settings,
                                                   CanvasID canvas, SessionOptions options) {
    // Built in a statement of its own because the call below moves settings, and the order in
    // which arguments are evaluated is not fixed.
    auto config = configFor(settings, canvas);
    // The constructor is private, which rules out make_shared. The session must be owned by a
    // shared_ptr, since its stops call shared_from_this().
    return std::shared_ptr<StreamSession>(
        new StreamSession(engine, std::move(settings), canvas, std::move(options), std::move(config)));
}

std::shared_ptr<StreamSession> StreamSession::make(SessionEngine engine, SessionConfig config) {
    // These three are taken out before config itself is moved into the constructor.
    auto settings = config.settings;
    const auto canvas = config.canvas;
    auto options = config.outputOptions();
    return std::shared_ptr<StreamSession>(
        new StreamSession(engine, std::move(settings), canvas, std::move(options), std::move(config)));
}

// slots_ is built from id_, canvas_ and settings_. Members are initialised in the order the class
// declares them, so those three must stay declared ahead of slots_.
StreamSession::StreamSession(SessionEngine engine, EncodingSettings settings, CanvasID canvas,
                             SessionOptions options, SessionConfig config)
    : engine_(engine), settings_(std::move(settings)), canvas_(canvas), options_(std::move(options)),
      id_(Uuid::random().uuidString()), config_(std::move(config)),
      slots_(EncoderSlots::make(engine, id_, canvas_, canvasConfig(settings_, canvas_))) {
    // Default factories, replaceable through the setters. Each recorder gets a fresh UUID in its
    // name, so a recording still finishing and its successor never share one.
    makeRecorder_ = [](const RecorderSpec& spec) -> std::shared_ptr<SessionRecorder> {
        return RecordingWriter::make("rec-" + Uuid::random().uuidString(),
                                     RecordingWriterConfig(spec.folder, spec.baseName, spec.container,
                                                           spec.videoTrack, spec.audioTracks, 2, spec.split));
    };
    makeReplay_ = [](double seconds, const TrackID& video,
                     const std::vector<RecordedAudioTrack>& audio) -> std::shared_ptr<SessionReplay> {
        return std::make_shared<ReplayBuffer>(
            "replay-" + Uuid::random().uuidString(),
            ReplayBufferConfig(video, audio, seconds, ReplayBuffer::defaultMaxBytes,
                               ReplayBufferConfig::StartRule::coverAtLeast));
    };
}

// A waiting tail holds a shared_ptr to the session, so this runs only when no tail is pending.
// What is left in running_ are outputs that never went through stopOutputsLocked(). The list is
// swapped out under the lock and retired outside it, because retiring joins a thread.
StreamSession::~StreamSession() {
    std::vector<std::shared_ptr<RTMPOutput>> running;
    {
        LockGuard lock(lock_);
        running.swap(running_);
    }
    for (const auto& output : running)
        retire(output);
}

// Streaming comes before recording so that a passthrough recording finds the stream's encode
// already in the slots and can reuse it. A failing step returns its error at once, with what the
// earlier steps started left running.
std::expected<void, SessionError> StreamSession::start() {
    LockGuard lock(lock_);
    startedAt_ = Date::now();
    if (!config_.destinations.empty()) {
        if (auto r = startStreaming(config_.destinations); !r) return r;
    }
    if (config_.recording) {
        if (auto r = startRecording(*config_.recording); !r) return r;
    }
    // The local encode is added only when neither the destinations nor the recording brought a
    // video encode.
    if (config_.encodeWithoutOutputs && !slots_->hasVideo()) {
        if (auto r = slots_->acquireVideo(settings_.localProfile(canvas_), "extra"); !r)
            return std::unexpected(SessionError::encoder(r.error().message()));
    }
    slots_->registerHandlers();
    if (!isActive()) return std::unexpected(SessionError::nothingToDo());
    return {};
}

std::expected<void, SessionError>
StreamSession::startStreaming(const std::vector<SessionDestination>& destinations) {
    LockGuard lock(lock_);
    // Tests outputs_, which a stop empties at once, so a new start is accepted while the tails of
    // the previous run are still draining.
    if (!outputs_.empty()) return {};
    std::vector<SessionDestination> list = destinations;
    // Works on a copy: every destination is put on this session's canvas, whatever the caller had
    // set.
    for (auto& d : list)
        d.canvas = canvas_;
    if (!startedAt_) startedAt_ = Date::now();

    std::vector<DestinationRequest> requests;
    for (const auto& d : list)
        requests.push_back(d.request());
    const auto planned = ProfilePlanner::plan(requests, settings_);

    // Snapshot taken before this call acquires anything. If two destinations share a new profile,
    // both must see it as not running; asking the slots inside the loop would report it as running
    // for the second one.
    std::set<std::string> running;
    for (const auto& [signature, slot] : slots_->video())
        if (slot.active) running.insert(signature);

    struct Chosen {
        EncodingProfile video;
        AudioTrackProfile audio;
        bool alreadyRunning = false;
    };
    std::map<std::string, Chosen> chosen;
    for (const auto& d : list) {
        auto assignment = planned.assignments.find(d.id);
        // A destination without an assignment gets no output, yet its id still ends up in
        // destinationIDs_.
        if (assignment == planned.assignments.end()) continue;
        auto v = std::find_if(planned.profiles.begin(), planned.profiles.end(),
                              [&](const EncodingProfile& p) { return p.id == assignment->second.video; });
        auto a = std::find_if(planned.audioTracks.begin(), planned.audioTracks.end(),
                              [&](const AudioTrackProfile& p) { return p.id == assignment->second.audio; });
        if (v == planned.profiles.end() || a == planned.audioTracks.end()) continue;
        const bool alreadyRunning = running.contains(v->signature());
        const std::string user = "dest:" + d.id;
        auto videoProfile = slots_->acquireVideo(*v, user);
        std::optional<EncoderError> failure;
        std::optional<AudioTrackProfile> audioProfile;
        if (!videoProfile) {
            failure = videoProfile.error();
        } else if (auto ap = slots_->acquireAudio(*a, user); !ap) {
            failure = ap.error();
        } else {
            audioProfile = *ap;
        }
        // Releasing the names of the whole list also covers destinations not reached yet. Nothing
        // else needs undoing, as plan_, outputs_ and the fan-out are still untouched here.
        if (failure) {
            // Encodes that other users hold keep running.
            for (const auto& other : list)
                slots_->releaseUser("dest:" + other.id);
            return std::unexpected(SessionError::encoder(failure->message()));
        }
        chosen[d.id] = Chosen{*videoProfile, *audioProfile, alreadyRunning};
    }

    // The kept plan is rebuilt from the profiles the slots returned, not from the planned ones,
    // with duplicates merged by id. Three destinations of which two share a video profile give two
    // video profiles and three assignments.
    EncodingPlan next;
    for (const auto& [id, c] : chosen) { // ascending by id
        if (std::none_of(next.profiles.begin(), next.profiles.end(),
                         [&](const EncodingProfile& p) { return p.id == c.video.id; }))
            next.profiles.push_back(c.video);
        if (std::none_of(next.audioTracks.begin(), next.audioTracks.end(),
                         [&](const AudioTrackProfile& p) { return p.id == c.audio.id; }))
            next.audioTracks.push_back(c.audio);
        next.assignments[id] = EncodingPlan::Assignment{c.video.id, c.audio.id};
    }
    std::stable_sort(next.profiles.begin(), next.profiles.end(),
                     [](const auto& l, const auto& r) { return l.id < r.id; });
    std::stable_sort(next.audioTracks.begin(), next.audioTracks.end(),
                     [](const auto& l, const auto& r) { return l.id < r.id; });
    plan_ = std::move(next);

    // Keeps the caller's order, while chosen and outputs_ are ordered by id.
    destinationIDs_.clear();
    for (const auto& d : list)
        destinationIDs_.push_back(d.id);

    for (const auto& d : list) {
        auto c = chosen.find(d.id);
        if (c == chosen.end()) continue;
        RTMPOutputConfig oc(d.id, d.name, std::string(toString(d.platform)), d.endpoint, c->second.video,
                            c->second.audio);
        oc.limits = options_.limits;
        oc.backoff = options_.backoff;
        oc.stallSeconds = options_.stallSeconds;
        oc.reconnectAfterStallSeconds = options_.reconnectAfterStallSeconds;
        oc.trustedTestCertificateDER = options_.trustedTestCertificateDER;
        oc.trustedLoopbackCertificateDER = options_.trustedLoopbackCertificateDER;
        oc.retryAuthFailures = false;
        oc.limitKbps = spec(d.platform).maxTotalKbps;
        // True only for an encode that this call started; an output joining an encode that was
        // already active does not skip.
        oc.skipWarmUpGOP = !c->second.alreadyRunning;
        oc.encoderName = "Divezuz";
        auto queue = std::make_shared<SerialQueue>("output." + d.id, QueuePriority::Raised);
        auto output = RTMPOutput::make(std::move(oc), std::move(queue), outputEnvironment_);
        outputs_[d.id] = output;
        running_.push_back(output);
        // The number sets this run apart from an earlier run of the same destination whose gate is
        // still in the fan-out, for example "dest:a#7" beside "dest:a#4".
        const auto number = std::to_string(EncoderSlots::nextNumber());
        auto gate = std::make_shared<OutputGate>(output, "dest:" + d.id + "#" + number);
        addSink(gate);
        publishing_[d.id] = Publishing{gate, "dest:" + d.id};
        output->start();
    }
    slots_->registerHandlers();
    streamingSince_ = Date::now();
    return {};
}

void StreamSession::stopOutputsLocked() {
    // Read once, so all outputs end at the same instant.
    const auto end = static_cast<std::int64_t>(HostClock::now());
    for (const auto& [id, output] : outputs_) {
        auto it = publishing_.find(id);
        if (it == publishing_.end()) continue;
        auto gate = it->second.gate;
        // Must be set before the wait begins: until then the end is the largest int64 value, and
        // no packet's time would count as having reached it.
        gate->stopInstant().set(end);
        // The tail holds the encodes under a name of its own: the destination may start again meanwhile.
        const auto tailUser = gate->sinkID();
        slots_->renameUser(it->second.user, tailUser);
        // An aliasing shared_ptr: it points at the gate's StopInstant but shares ownership of the
        // gate, so the instant stays valid for as long as anyone waits on it.
        awaitTail(std::shared_ptr<StopInstant>(gate, &gate->stopInstant()), tailUser,
                  [self = shared_from_this(), gate] {
                      {
                          LockGuard lock(self->lock_);
                          self->removeSink(gate->sinkID());
                          std::erase(self->running_, gate->output());
                      }
                      self->retire(gate->output());
                      self->tailEnded();
                  });
    }
    // Emptied at once although the tails still run: the session no longer counts as streaming,
    // while running_ keeps track of the outputs until their threads end.
    publishing_.clear();
    outputs_.clear();
    destinationIDs_.clear();
    streamingSince_.reset();
}

std::vector<OutputStats> StreamSession::stopStreaming() {
    LockGuard lock(lock_);
    // Collected first, since stopping empties outputs_. The nested locking works because the lock
    // is recursive.
    auto stats = outputStats();
    stopOutputsLocked();
    return stats;
}

// Stops only the connection side: the output stays in outputs_, its gate stays in the fan-out and
// its encodes stay held. That is why restartOutput() can simply start it again, and why
// isStreaming() remains true.
void StreamSession::stopOutput(const std::string& id) {
    LockGuard lock(lock_);
    if (auto it = outputs_.find(id); it != outputs_.end()) it->second->stop();
}

void StreamSession::restartOutput(const std::string& id) {
    LockGuard lock(lock_);
    if (auto it = outputs_.find(id); it != outputs_.end()) it->second->start();
}

void StreamSession::stop(StopCompletion completion) {
    // Has its own mutex because the recording's completion and the teardown use it from worker
    // threads without the session lock. It receives only the files of the recording ended by this
    // stop; one stopped earlier reports to its own completion.
    struct Collector {
        std::mutex lock;
        std::vector<std::filesystem::path> urls;
    };
    auto collector = std::make_shared<Collector>();
    LockGuard lock(lock_);
    stopOutputsLocked();
    // Taking the recorder out of the member keeps a second stop from finishing it twice.
    if (auto gate = std::exchange(recorder_, nullptr)) {
        recordingSince_.reset();
        finishRecorder(gate, recordUser_, [collector](std::vector<std::filesystem::path> urls) {
            std::lock_guard l(collector->lock);
            collector->urls.insert(collector->urls.end(), urls.begin(), urls.end());
        });
    }
    // The replay buffer has no tail to wait for, so it leaves the fan-out and gives up its encodes
    // immediately.
    if (replay_) removeSink(replay_->sinkID());
    replay_.reset();
    replayConfig_.reset();
    slots_->releaseUser(replayUser_);
    // The encodes go only once every recording, also one stopped earlier, has finished its files.
    auto teardown = [self = shared_from_this(), collector, completion = std::move(completion)] {
        {
            LockGuard l(self->lock_);
            self->slots_->releaseAll();
        }
        // Complete only when no encode can publish any more: after that the caller may free the engine.
        self->slots_->finishReleased();
        // An empty block run synchronously on the pump's queue returns only after the work queued
        // ahead of it is done.
        self->slots_->pump().queue().sync([] {}); // a tick that took its encodes before they were removed
        // The encoders, outputs and buffers freed most of what they held in the allocator arenas of their
        // own threads, which keep the pages of a freed block below one still in use until asked: without
        // this every stream left tens of megabytes resident off air.
        ::malloc_trim(0);
        if (!completion) return;
        std::vector<std::filesystem::path> urls;
        {
            std::lock_guard l(collector->lock);
            urls = collector->urls;
        }
        completion(std::move(urls));
    };
    // The tails started above are already counted, because awaitTail() increments before it
    // returns: two outputs and a recording make 3, so the teardown is queued. The lock is held
    // throughout, so the count cannot drop to zero between this test and the push.
    if (finishingRuns_ == 0)
        WorkerPool::shared().async(std::move(teardown));
    else
        afterFinishing_.push_back(
            [teardown = std::move(teardown)]() mutable { WorkerPool::shared().async(std::move(teardown)); });
}

void StreamSession::whenStopsFinished(std::function<void()> then) {
    {
        LockGuard lock(lock_);
        // The test and the push share one lock. Otherwise the last tail could end in between and
        // the callback would be left in the list.
        if (finishingRuns_ > 0) {
            afterFinishing_.push_back(std::move(then));
            return;
        }
    }
    WorkerPool::shared().async(std::move(then));
}

bool StreamSession::isStreaming() const {
    LockGuard lock(lock_);
    return !outputs_.empty();
}

bool StreamSession::isActive() const {
    LockGuard lock(lock_);
    // Tails still finishing count too, so a session can be active after everything in it has been
    // told to stop.
    return !outputs_.empty() || recorder_ || replay_ || slots_->hasVideo() || finishingRuns_ > 0;
}

std::map<std::string, std::shared_ptr<RTMPOutput>> StreamSession::outputs() const {
    LockGuard lock(lock_);
    return outputs_;
}

EncodingPlan StreamSession::plan() const {
    LockGuard lock(lock_);
    return plan_;
}

std::vector<std::string> StreamSession::destinationIDs() const {
    LockGuard lock(lock_);
    return destinationIDs_;
}

std::optional<Date> StreamSession::startedAt() const {
    LockGuard lock(lock_);
    return startedAt_;
}

std::optional<Date> StreamSession::streamingSince() const {
    LockGuard lock(lock_);
    return streamingSince_;
}

SessionOptions StreamSession::options() const {
    LockGuard lock(lock_);
    return options_;
}

// Options are read when an output is created, so a change reaches the outputs of the next
// startStreaming() and not those already running.
void StreamSession::setOptions(SessionOptions options) {
    LockGuard lock(lock_);
    options_ = std::move(options);
}

void StreamSession::setOutputEnvironment(RTMPOutput::Environment environment) {
    LockGuard lock(lock_);
    outputEnvironment_ = std::move(environment);
}

// Among the encodes of this canvas at its exact size, ProRes excluded, takes the one with the
// highest bitrate: of 6000 and 8000 kbps it returns the latter. Equal bitrates keep the first in
// map order. The pointer refers to the local copy of the slots, so the profile is returned by
// value.
EncodingProfile StreamSession::reusedVideoProfile() const {
    const auto& output = settings_.canvas(canvas_);
    const auto slots = slots_->video();
    const EncoderSlots::VideoSlot* best = nullptr;
    for (const auto& [signature, slot] : slots) {
        const auto& p = slot.profile;
        if (p.canvas != canvas_ || p.codec == VideoCodec::prores422 || p.width != output.width ||
            p.height != output.height)
            continue;
        if (!best || p.bitrateKbps > best->profile.bitrateKbps) best = &slot;
    }
    return best ? best->profile : settings_.localProfile(canvas_);
}

std::expected<std::vector<RecordedAudioTrack>, SessionError>
StreamSession::acquireRecordedTracks(const TrackMask& mask, int audioKbps, const std::string& user) {
    // An empty mask records track 1. If a later track fails, those already acquired stay held
    // under user, so the caller has to release that user, as both callers do.
    auto numbers = mask.tracks();
    if (numbers.empty()) numbers = {1};
    std::vector<RecordedAudioTrack> tracks;
    for (int t : numbers) {
        auto profile = slots_->acquireAudio(AudioTrackProfile("", 48000, 2, audioKbps, t), user);
        if (!profile) return std::unexpected(SessionError::encoder(profile.error().message()));
        tracks.push_back({profile->track(), "Track " + std::to_string(t)});
    }
    return tracks;
}

std::expected<void, SessionError> StreamSession::startRecording(const RecordingConfig& config) {
    LockGuard lock(lock_);
    if (recorder_) return {};
    if (!startedAt_) startedAt_ = Date::now();
    std::error_code ec;
    std::filesystem::create_directories(config.folder, ec);
    // A new name for each recording. The tail of a previous one releases "rec:5" later on, which
    // must not take the encodes from a new one holding "rec:9".
    recordUser_ = "rec:" + std::to_string(EncoderSlots::nextNumber());
    const auto& settings = config.settings;

    EncodingProfile profile;
    if (settings.mode == RecordingMode::passthrough) {
        profile = reusedVideoProfile();
    } else {
        const auto& output = settings_.canvas(canvas_);
        profile.id = "R-" + std::string(toString(canvas_));
        profile.canvas = canvas_;
        profile.codec = settings.codec;
        profile.width = output.width;
        profile.height = output.height;
        profile.fps = output.fps;
        profile.keyframeSeconds = output.keyframeSeconds;
        // In quality mode the configured bitrate is dropped: 20000 becomes 0, and the quality
        // value is passed on instead.
        profile.bitrateKbps = settings.rateControl == RateControl::quality ? 0 : settings.bitrateKbps;
        // ProRes is given constant bitrate whatever rate control the settings name.
        profile.rateControl =
            settings.codec == VideoCodec::prores422 ? RateControl::cbr : settings.rateControl;
        profile.quality = settings.quality;
        profile.bFrames = false;
    }
    auto video = slots_->acquireVideo(profile, recordUser_);
    if (!video) {
        slots_->releaseUser(recordUser_);
        return std::unexpected(SessionError::encoder(video.error().message()));
    }
    // Only separate mode brings its own audio bitrate; other modes use the session's.
    const int audioKbps = settings.mode == RecordingMode::separate ? settings.audioKbps : settings_.audioKbps;
    auto tracks = acquireRecordedTracks(settings.tracks, audioKbps, recordUser_);
    if (!tracks) {
        slots_->releaseUser(recordUser_);
        return std::unexpected(tracks.error());
    }
    RecorderSpec spec{config.folder,  config.baseName,    settings.effectiveContainer(),
                      video->track(), std::move(*tracks), settings.split()};
    // Lists the tracks whose tail a later stop waits for. It reads from spec because the audio
    // tracks have just been moved there.
    std::vector<TrackID> recorded{spec.videoTrack};
    for (const auto& track : spec.audioTracks)
        recorded.push_back(track.id);
    // Created only after every encode has been acquired, so a failed start leaves recorder_ null
    // and nothing in the fan-out.
    recorder_ = std::make_shared<RecorderGate>(makeRecorder_(spec), std::move(recorded));
    addSink(recorder_);
    slots_->registerHandlers();
    recordingSince_ = Date::now();
    return {};
}

void StreamSession::stopRecording(StopCompletion completion) {
    LockGuard lock(lock_);
    // Cleared right away, so a new recording can start while this one is still finishing its
    // files.
    auto gate = std::exchange(recorder_, nullptr);
    recordingSince_.reset();
    if (!gate) {
        // Runs on the caller's thread with the session lock held; the lock is recursive, so the
        // completion may call back into the session.
        if (completion) completion({});
        return;
    }
    finishRecorder(std::move(gate), recordUser_, std::move(completion));
}

void StreamSession::finishRecorder(std::shared_ptr<RecorderGate> gate, std::string user,
                                   StopCompletion completion) {
    // The end is fixed before the wait starts, as the wait is measured against it.
    gate->setEnd(static_cast<std::int64_t>(HostClock::now()));
    auto stop = std::shared_ptr<StopInstant>(gate, &gate->stopInstant());
    awaitTail(stop, std::move(user), [self = shared_from_this(), gate, completion = std::move(completion)] {
        {
            LockGuard lock(self->lock_);
            // Out of the fan-out before finish(), so no packet is delivered to a recorder that is
            // closing its files.
            self->removeSink(gate->sinkID());
        }
        gate->finish([self, completion](std::vector<std::filesystem::path> urls) {
            WorkerPool::shared().async([self, urls = std::move(urls), completion] {
                // The completion comes before tailEnded(). stop() relies on this: its collector
                // must hold the files before the last tail lets the teardown run. The countdown
                // happens even when there is no completion.
                if (completion) completion(urls);
                self->tailEnded();
            });
        });
    });
}

namespace {

using TailClock = std::chrono::steady_clock;

/// Runs `next` once `stop` is complete or at `deadline`, checking every few milliseconds on the grace
/// queue: how long an encoder keeps frames depends on the codec and the machine, never on a fixed delay.
void whenComplete(std::shared_ptr<StopInstant> stop, std::weak_ptr<EncoderSlots> slots,
                  TailClock::time_point deadline, std::function<void()> next) {
    // Each round schedules the next, so the queue is free between checks and the stack does not
    // grow. The first check also comes after 10 ms, which means next never runs sooner, even if
    // the tracks are already complete.
    graceQueue().asyncAfter(std::chrono::milliseconds(10), [stop, slots, deadline, next = std::move(next)] {
        // Once the slots are gone, every track is reported as no longer encoding, so the wait does
        // not depend on packets that cannot come.
        const auto encoding = [&](const TrackID& track) {
            auto s = slots.lock();
            return s && s->isEncoding(track);
        };
        if (stop->isComplete(encoding) || TailClock::now() >= deadline)
            WorkerPool::shared().async(next);
        else
            whenComplete(stop, slots, deadline, next);
    });
}

std::chrono::milliseconds millis(double seconds) {
    // The fraction of a millisecond is cut off; 0.5 gives 500 and 3.0 gives 3000.
    return std::chrono::milliseconds(static_cast<int>(seconds * 1000));
}

} // namespace

// Waits in two phases, both timed from the same start. For up to 0.5 s the user keeps its encodes;
// then they are released and flushed, and the wait goes on until 3.0 s in total. If the first
// phase uses its full time, about 2.5 s remain for the second. If the tracks are complete after 40
// ms, the release follows then.
void StreamSession::awaitTail(std::shared_ptr<StopInstant> stop, std::string user,
                              std::function<void()> then) {
    // Counted before anything is scheduled and while the caller holds the lock. Each then must
    // lead to exactly one tailEnded(), or callbacks waiting for the count to reach zero would
    // never run.
    ++finishingRuns_;
    const auto started = TailClock::now();
    std::weak_ptr<EncoderSlots> slots = slots_;
    auto release = [self = shared_from_this(), stop, slots, started, user = std::move(user),
                    then = std::move(then)] {
        {
            // Held for the release only. finishReleased() runs without it, so the session stays
            // usable while the encoders are flushed.
            LockGuard lock(self->lock_);
            self->slots_->releaseUser(user);
        }
        // What the encodes held only for this consumer is emitted into it while it still listens.
        self->slots_->finishReleased();
        whenComplete(stop, slots, started + millis(tailLimit), then);
    };
    whenComplete(stop, slots, started + millis(recordingGrace), std::move(release));
}

void StreamSession::addSink(std::shared_ptr<PacketSink> sink) {
    // After abandon() the engine may already be freed, and tails that finish later still come
    // through here and through removeSink(), so the fan-out must not be touched.
    if (!detached_) engine_.fanout.add(std::move(sink));
}

void StreamSession::removeSink(const std::string& id) {
    if (!detached_) engine_.fanout.remove(id);
}

void StreamSession::abandon() {
    std::vector<std::shared_ptr<RTMPOutput>> running;
    {
        // Setting the flag under the lock means an operation already using the fan-out finishes
        // first, and any later one sees the session as detached.
        LockGuard lock(lock_);
        detached_ = true;
        slots_->detach();
        // The fan-out goes with the engine: nothing reaches these outputs any more. Their tails, if
        // they ever end, find them stopped already.
        running.swap(running_);
    }
    for (const auto& output : running)
        retire(output);
}

void StreamSession::retire(const std::shared_ptr<RTMPOutput>& output) {
    // The stop has to be queued before the shutdown, otherwise it would not be among the work the
    // queue still runs.
    output->stop();
    // The queue is this session's own: ending it runs the stop queued just now and joins the thread.
    output->queue().shutdown();
}

void StreamSession::tailEnded() {
    {
        // The scope ends before finishingEnded(), so the waiting callbacks run without this thread
        // holding the lock.
        LockGuard lock(lock_);
        --finishingRuns_;
    }
    finishingEnded();
}

void StreamSession::finishingEnded() {
    std::vector<std::function<void()>> waiting;
    {
        LockGuard lock(lock_);
        // Checked again under the lock, because another stop may have begun since the decrement;
        // its own end will then run the callbacks.
        if (finishingRuns_ > 0) return;
        // The swap makes each callback run once. If two tails end together and both find the count
        // at zero, the first takes the list and the second gets an empty one.
        waiting.swap(afterFinishing_);
    }
    for (auto& run : waiting)
        run();
}

void StreamSession::pauseRecording() {
    LockGuard lock(lock_);
    if (recorder_) recorder_->pause();
}

void StreamSession::resumeRecording() {
    LockGuard lock(lock_);
    if (recorder_) recorder_->resume();
}

std::expected<void, SessionError> StreamSession::startReplayBuffer(const ReplayConfig& config) {
    LockGuard lock(lock_);
    if (replay_) return {};
    if (!makeReplay_)
        return std::unexpected(SessionError::unsupported("The replay buffer isn't available in this build."));
    if (!startedAt_) startedAt_ = Date::now();
    replayUser_ = "replay:" + std::to_string(EncoderSlots::nextNumber());
    // Shares the stream's encode when one fits the canvas, instead of asking for an encode of its
    // own.
    auto video = slots_->acquireVideo(reusedVideoProfile(), replayUser_);
    if (!video) {
        slots_->releaseUser(replayUser_);
        return std::unexpected(SessionError::encoder(video.error().message()));
    }
    auto tracks = acquireRecordedTracks(config.tracks, settings_.audioKbps, replayUser_);
    if (!tracks) {
        slots_->releaseUser(replayUser_);
        return std::unexpected(tracks.error());
    }
    replay_ = makeReplay_(config.seconds, video->track(), *tracks);
    addSink(replay_);
    replayConfig_ = config;
    slots_->registerHandlers();
    return {};
}

void StreamSession::stopReplayBuffer() {
    LockGuard lock(lock_);
    // There is no end instant and no grace here, since the buffered content is dropped anyway.
    if (replay_) removeSink(replay_->sinkID());
    replay_.reset();
    replayConfig_.reset();
    slots_->releaseUser(replayUser_);
}

std::optional<std::filesystem::path> StreamSession::saveReplay(const std::filesystem::path& folder,
                                                               const std::string& name) {
    std::shared_ptr<SessionReplay> replay;
    {
        LockGuard lock(lock_);
        // Only the pointer is taken under the lock. The write below can then take its time without
        // blocking the session, and the buffer survives a stopReplayBuffer() in the meantime.
        replay = replay_;
    }
    if (!replay) return std::nullopt;
    return replay->save(folder, name);
}

bool StreamSession::isRecording() const {
    LockGuard lock(lock_);
    return recorder_ != nullptr;
}

bool StreamSession::isRecordingPaused() const {
    LockGuard lock(lock_);
    return recorder_ && recorder_->isPaused();
}

bool StreamSession::isRecordingWaitingForVideo() const {
    LockGuard lock(lock_);
    return recorder_ && !recorder_->hasVideo();
}

bool StreamSession::isReplayActive() const {
    LockGuard lock(lock_);
    return replay_ != nullptr;
}

std::int64_t StreamSession::recordingBytes() const {
    LockGuard lock(lock_);
    // Falls to 0 as soon as a stop clears recorder_, even while the files are still being
    // finished.
    return recorder_ ? recorder_->bytesWritten() : 0;
}

std::optional<Date> StreamSession::recordingSince() const {
    LockGuard lock(lock_);
    return recordingSince_;
}

std::optional<ReplayConfig> StreamSession::replayConfig() const {
    LockGuard lock(lock_);
    return replayConfig_;
}

StreamSession::RecorderFactory StreamSession::makeRecorder() const {
    LockGuard lock(lock_);
    return makeRecorder_;
}

void StreamSession::setMakeRecorder(RecorderFactory factory) {
    LockGuard lock(lock_);
    // Takes effect at the next startRecording(); the current recorder is unaffected.
    makeRecorder_ = std::move(factory);
}

StreamSession::ReplayFactory StreamSession::makeReplay() const {
    LockGuard lock(lock_);
    return makeReplay_;
}

void StreamSession::setMakeReplay(ReplayFactory factory) {
    LockGuard lock(lock_);
    makeReplay_ = std::move(factory);
}

std::shared_ptr<RecorderGate> StreamSession::recorder() const {
    LockGuard lock(lock_);
    return recorder_;
}

std::shared_ptr<SessionReplay> StreamSession::replay() const {
    LockGuard lock(lock_);
    return replay_;
}

std::vector<OutputStats> StreamSession::outputStats() const {
    LockGuard lock(lock_);
    std::vector<OutputStats> all;
    for (const auto& [id, output] : outputs_)
        all.push_back(output->stats());
    // outputs_ is walked in id order and the sort is stable, so outputs with equal names stay
    // ordered by id.
    std::stable_sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.name < r.name; });
    return all;
}

std::vector<EncoderStats> StreamSession::encoderStats() const {
    // Needs no session lock: slots_ is a const pointer set in the constructor.
    return slots_->stats();
}

std::vector<StreamSession::AudioEncode> StreamSession::audioEncodes() const {
    return slots_->audioEncodes();
}

double StreamSession::uploadBudgetMbps() const {
    LockGuard lock(lock_);
    // A stop empties destinationIDs_ but leaves plan_ in place, so afterwards the budget is
    // computed from the last plan with no destinations.
    return BandwidthBudget::mbps(plan_, destinationIDs_);
}

} // namespace divezuz
