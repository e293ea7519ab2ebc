#include "VavirAzozuzOda/session/StreamSession.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/encoding/ProfilePlanner.h"
#include "VavirAzozuzOda/recording/RecordingWriter.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/Uuid.h"

#include <algorithm>
#include <utility>

namespace divezuz {

namespace {

SessionConfig configFor(const EncodingSettings& settings, CanvasID canvas) {
    SessionConfig config({}, settings);
    config.canvas = canvas;
    return config;
}

} // namespace

std::shared_ptr<StreamSession> StreamSession::make(SessionEngine engine, EncodingSettings settings,
                                                   CanvasID canvas, SessionOptions options) {
    auto config = configFor(settings, canvas);
    return std::shared_ptr<StreamSession>(
        new StreamSession(engine, std::move(settings), canvas, std::move(options), std::move(config)));
}

std::shared_ptr<StreamSession> StreamSession::make(SessionEngine engine, SessionConfig config) {
    auto settings = config.settings;
    const auto canvas = config.canvas;
    auto options = config.options();
    return std::shared_ptr<StreamSession>(
        new StreamSession(engine, std::move(settings), canvas, std::move(options), std::move(config)));
}

StreamSession::StreamSession(SessionEngine engine, EncodingSettings settings, CanvasID canvas,
                             SessionOptions options, SessionConfig config)
    : engine_(engine), settings_(std::move(settings)), canvas_(canvas), options_(std::move(options)),
      id_(Uuid::random().uuidString()), config_(std::move(config)), pump_(AudioEncodePump::make()) {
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

std::expected<void, SessionError> StreamSession::start() {
    std::lock_guard lock(lock_);
    startedAt_ = Date::now();
    if (!config_.destinations.empty()) {
        if (auto r = startStreaming(config_.destinations); !r) return r;
    }
    if (config_.recording) {
        if (auto r = startRecording(*config_.recording); !r) return r;
    }
    if (config_.encodeWithoutOutputs && video_.empty()) {
        if (auto r = acquireVideoSlot(settings_.localProfile(canvas_), "extra"); !r)
            return std::unexpected(SessionError::encoder(r.error().message()));
    }
    registerEncoderHandlers();
    if (!isActive()) return std::unexpected(SessionError::nothingToDo());
    return {};
}

std::expected<void, SessionError>
StreamSession::startStreaming(const std::vector<SessionDestination>& destinations) {
    std::lock_guard lock(lock_);
    if (!outputs_.empty()) return {};
    std::vector<SessionDestination> list = destinations;
    for (auto& d : list)
        d.canvas = canvas_;
    if (!startedAt_) startedAt_ = Date::now();

    std::vector<DestinationRequest> requests;
    for (const auto& d : list)
        requests.push_back(d.request());
    const auto planned = ProfilePlanner::plan(requests, settings_);

    std::set<std::string> running;
    for (const auto& [signature, slot] : video_)
        if (slot.active) running.insert(signature);

    struct Chosen {
        EncodingProfile video;
        AudioTrackProfile audio;
        bool alreadyRunning = false;
    };
    std::map<std::string, Chosen> chosen;
    for (const auto& d : list) {
        auto assignment = planned.assignments.find(d.id);
        if (assignment == planned.assignments.end()) continue;
        auto v = std::find_if(planned.profiles.begin(), planned.profiles.end(),
                              [&](const EncodingProfile& p) { return p.id == assignment->second.video; });
        auto a = std::find_if(planned.audioTracks.begin(), planned.audioTracks.end(),
                              [&](const AudioTrackProfile& p) { return p.id == assignment->second.audio; });
        if (v == planned.profiles.end() || a == planned.audioTracks.end()) continue;
        const bool alreadyRunning = running.contains(v->signature());
        const std::string user = "dest:" + d.id;
        auto videoProfile = acquireVideoSlot(*v, user);
        std::optional<EncoderError> failure;
        std::optional<AudioTrackProfile> audioProfile;
        if (!videoProfile) {
            failure = videoProfile.error();
        } else if (auto ap = acquireAudioSlot(*a, user); !ap) {
            failure = ap.error();
        } else {
            audioProfile = *ap;
        }
        if (failure) {
            // Encodes that other users hold keep running.
            for (const auto& other : list)
                releaseUser("dest:" + other.id);
            return std::unexpected(SessionError::encoder(failure->message()));
        }
        chosen[d.id] = Chosen{*videoProfile, *audioProfile, alreadyRunning};
    }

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
        oc.skipWarmUpGOP = !c->second.alreadyRunning;
        oc.encoderName = "Divezuz";
        auto output = RTMPOutput::make(std::move(oc), nullptr, outputEnvironment_);
        outputs_[d.id] = output;
        engine_.fanout.add(output);
        output->start();
    }
    registerEncoderHandlers();
    streamingSince_ = Date::now();
    return {};
}

void StreamSession::stopOutputsLocked() {
    for (const auto& [id, output] : outputs_) {
        output->stop();
        engine_.fanout.remove(id);
        releaseUser("dest:" + id);
    }
    outputs_.clear();
    destinationIDs_.clear();
    streamingSince_.reset();
}

std::vector<OutputStats> StreamSession::stopStreaming() {
    std::lock_guard lock(lock_);
    auto stats = outputStats();
    stopOutputsLocked();
    return stats;
}

void StreamSession::stopOutput(const std::string& id) {
    std::lock_guard lock(lock_);
    if (auto it = outputs_.find(id); it != outputs_.end()) it->second->stop();
}

void StreamSession::restartOutput(const std::string& id) {
    std::lock_guard lock(lock_);
    if (auto it = outputs_.find(id); it != outputs_.end()) it->second->start();
}

void StreamSession::stop(StopCompletion completion) {
    struct Collector {
        std::mutex lock;
        std::vector<std::filesystem::path> urls;
    };
    auto collector = std::make_shared<Collector>();
    std::lock_guard lock(lock_);
    stopOutputsLocked();
    if (auto gate = std::exchange(recorder_, nullptr)) {
        recordingSince_.reset();
        finishRecorder(gate, recordUser_, [collector](std::vector<std::filesystem::path> urls) {
            std::lock_guard l(collector->lock);
            collector->urls.insert(collector->urls.end(), urls.begin(), urls.end());
        });
    }
    if (replay_) engine_.fanout.remove(replay_->sinkID());
    replay_.reset();
    replayConfig_.reset();
    releaseUser(replayUser_);
    // The encodes go only once every recording, also one stopped earlier, has finished its files.
    auto teardown = [self = shared_from_this(), collector, completion = std::move(completion)] {
        {
            std::lock_guard l(self->lock_);
            self->releaseAllSlots();
        }
        if (!completion) return;
        std::vector<std::filesystem::path> urls;
        {
            std::lock_guard l(collector->lock);
            urls = collector->urls;
        }
        completion(std::move(urls));
    };
    if (finishingRuns_ == 0)
        WorkerPool::shared().async(std::move(teardown));
    else
        afterFinishing_.push_back(
            [teardown = std::move(teardown)]() mutable { WorkerPool::shared().async(std::move(teardown)); });
}

bool StreamSession::isStreaming() const {
    std::lock_guard lock(lock_);
    return !outputs_.empty();
}

bool StreamSession::isActive() const {
    std::lock_guard lock(lock_);
    return !outputs_.empty() || recorder_ || replay_ || !video_.empty() || finishingRuns_ > 0;
}

std::map<std::string, std::shared_ptr<RTMPOutput>> StreamSession::outputs() const {
    std::lock_guard lock(lock_);
    return outputs_;
}

EncodingPlan StreamSession::plan() const {
    std::lock_guard lock(lock_);
    return plan_;
}

std::vector<std::string> StreamSession::destinationIDs() const {
    std::lock_guard lock(lock_);
    return destinationIDs_;
}

std::optional<Date> StreamSession::startedAt() const {
    std::lock_guard lock(lock_);
    return startedAt_;
}

std::optional<Date> StreamSession::streamingSince() const {
    std::lock_guard lock(lock_);
    return streamingSince_;
}

SessionOptions StreamSession::options() const {
    std::lock_guard lock(lock_);
    return options_;
}

void StreamSession::setOptions(SessionOptions options) {
    std::lock_guard lock(lock_);
    options_ = std::move(options);
}

void StreamSession::setVideoEncoderFactory(VideoEncoderFactory factory) {
    std::lock_guard lock(lock_);
    makeVideoEncoder_ = std::move(factory);
}

void StreamSession::setAudioEncoderFactory(AudioEncoderFactory factory) {
    std::lock_guard lock(lock_);
    makeAudioEncoder_ = std::move(factory);
}

void StreamSession::setOutputEnvironment(RTMPOutput::Environment environment) {
    std::lock_guard lock(lock_);
    outputEnvironment_ = std::move(environment);
}

} // namespace divezuz
