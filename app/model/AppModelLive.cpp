// The live half of the application model: the one stream session, going live, recording, the
// replay buffer. Kept apart from AppModel.cpp only for size; it is the same class.
#include "app/model/AccountsController.h"
#include "app/model/AppModel.h"

#include "app/model/JoinedNames.h"

#include "VavirAzozuzOda/encoding/BandwidthBudget.h"
#include "VavirAzozuzOda/encoding/ProfilePlanner.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/rating/RatingPolicy.h"
#include "VavirAzozuzOda/recording/RecordingFilename.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/XdgDirs.h"
#include "rtmp/RTMPEndpoint.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace divezuz {

namespace {

const VTLog& liveLog() {
    static const VTLog instance("model");
    return instance;
}

} // namespace

EncodingPlan AppModel::plan() const {
    return ProfilePlanner::plan(destinationRequests(), settings_.encoding);
}

double AppModel::plannedUploadMbps() const {
    std::vector<std::string> ids;
    for (const auto& request : destinationRequests())
        ids.push_back(request.id);
    return BandwidthBudget::mbps(plan(), ids);
}

std::vector<AppModel::PlannedEncode> AppModel::plannedEncodes() const {
    auto current = plan();
    std::vector<PlannedEncode> out;
    for (const auto& profile : current.profiles) {
        PlannedEncode encode{profile, {}, {}, false};
        bool allHEVC = true;
        for (const auto& d : destinations_) {
            if (!d.enabled || !d.spec().accepts(settings_.orientation)) continue;
            auto it = current.assignments.find(d.id.uuidString());
            if (it == current.assignments.end() || it->second.video != profile.id) continue;
            encode.destinations.push_back(d.name);
            encode.destinationIDs.push_back(d.id);
            allHEVC =
                allHEVC && std::ranges::find(d.spec().codecs, VideoCodec::hevc) != d.spec().codecs.end();
        }
        encode.canUseHEVC = !encode.destinationIDs.empty() && allHEVC;
        out.push_back(std::move(encode));
    }
    return out;
}

void AppModel::setCodec(VideoCodec codec, const std::vector<Uuid>& ids) {
    auto list = destinations_;
    for (auto& d : list)
        if (std::ranges::find(ids, d.id) != ids.end() &&
            std::ranges::find(d.spec().codecs, codec) != d.spec().codecs.end())
            d.codec = codec;
    setDestinations(std::move(list));
}

std::optional<AppModel::RecordingReadiness> AppModel::recordingReadiness() const {
    std::optional<std::int64_t> bytes;
    if (freeSpaceOverride_) bytes = freeSpaceOverride_();
    if (!bytes) bytes = VolumeFreeSpaceProvider().availableBytes(recordingFolder());
    if (!bytes) return std::nullopt;
    double kbps;
    if (settings_.recording.mode == RecordingMode::separate) {
        kbps = settings_.recording.bitrateKbps;
    } else {
        auto tracks = std::max<std::size_t>(1, settings_.recording.tracks.tracks().size());
        kbps = settings_.encoding.canvas(settings_.orientation).bitrateKbps + 160.0 * double(tracks);
    }
    double free = double(*bytes);
    double minutes = kbps * 125 > 0 ? free / (kbps * 125) / 60 : std::numeric_limits<double>::infinity();
    return RecordingReadiness{free / 1e9, minutes};
}

std::vector<ChecklistItem> AppModel::goLiveChecklist() const {
    ChecklistInput input;
    input.destinations = destinations_;
    input.key = [store = keyStore_](const Uuid& id) { return store->key(id); };
    input.keysLocked = keyStore_->keysLocked();
    input.keysWaiting = keyStore_->waitingForUnlock();
    input.orientation = settings_.orientation;
    input.recordingEnabled = settings_.recordingEnabled;
    input.recording = isRecording();
    input.lastSpeedTest = settings_.lastSpeedTest;
    input.neededMbps = plannedUploadMbps();
    input.updateOk = updateStatus().kind == UpdateStatus::Kind::ok;
    input.cellular = services_.network->isCellular();
    input.thermal = thermalLevel_;
    input.lowPower = lowPower_;
    if (input.recordingEnabled || input.recording)
        if (auto readiness = recordingReadiness()) input.recordingMinutesLeft = readiness->minutesLeft;
    input.now = queue_.wallNow();
    return divezuz::goLiveChecklist(input);
}

std::shared_ptr<StreamSession> AppModel::makeSession() {
    if (session_) return session_;
    SessionOptions options = sessionOptions_;
    // A loopback pin only, never an anchor for other hosts.
    if (settings_.rehearsalEnabled) options.trustedLoopbackCertificateDER = settings_.rehearsalCertificate;
    SessionEngine engine{engine_->compositor(), engine_->mixer(), engine_->fanout()};
    session_ = StreamSession::make(engine, settings_.encoding, settings_.orientation, options);
    notify(ModelChange::session);
    services_.power->begin("Divezuz is live or recording");
    return session_;
}

void AppModel::releaseSessionIfIdle() {
    if (pendingRecordingStops_ > 0 || !session_) return;
    // Outputs that still send what their encode held count as stopped: the session's stop waits for them.
    if (session_->isStreaming() || session_->isRecording() || session_->isReplayActive()) return;
    auto old = std::exchange(session_, nullptr);
    // What a problem report needs of the session once Stats has let go of it.
    if (auto encoders = old->encoderStats(); !encoders.empty()) endedEncoderStats_ = std::move(encoders);
    notify(ModelChange::session);
    services_.power->end();
    // The session borrows the engine until its stop completes: shutting down waits for that.
    stopping_->started();
    std::erase_if(letGo_, [](const auto& weak) { return weak.expired(); });
    letGo_.push_back(old);
    old->stop([stopping = stopping_](std::vector<std::filesystem::path>) { stopping->finished(); });
    configureCanvases();
}

bool AppModel::startStreaming() {
    if (isLive()) return true;
    if (updateStatus().kind != UpdateStatus::Kind::ok) return false;
    const CanvasID canvas = settings_.orientation;

    std::vector<const Destination*> skipped;
    for (const auto& d : destinations_)
        if (d.enabled && !d.spec().accepts(canvas)) skipped.push_back(&d);
    if (skipped.empty()) {
        setOrientationNotice(std::nullopt);
    } else {
        std::vector<std::string> names;
        for (const auto* d : skipped)
            names.push_back(d->name);
        std::string notice = fmt::format("{} {} off for this {} stream.", joinedNames(names),
                                         skipped.size() == 1 ? "stays" : "stay",
                                         canvas == CanvasID::landscape ? "landscape" : "portrait");
        if (skipped.size() == 1) notice += " " + orientationSupport(*skipped[0], canvas).reason + ".";
        setOrientationNotice(notice);
    }

    std::vector<SessionDestination> outputs;
    // Why each enabled destination stays off, for the alert when nothing at all can start.
    std::vector<std::string> unready;
    for (const auto& d : destinations_) {
        if (!d.enabled || !d.spec().accepts(canvas)) continue;
        auto key = keyStore_->key(d.id);
        if (auto problems = d.problems(key); !problems.empty()) {
            unready.push_back(fmt::format("{}: {}", d.name, problems.front()));
            continue;
        }
        auto endpoint = RTMPEndpoint::parse(d.serverURL, *key);
        if (!endpoint) {
            unready.push_back(fmt::format("{}: the server URL cannot be used", d.name));
            continue;
        }
        outputs.emplace_back(d.id.uuidString(), d.name, d.platform, *endpoint, canvas, d.codec, d.maxKbps,
                             d.audioTrack, d.audioKbps);
    }

    auto session = makeSession();
    if (!outputs.empty()) {
        if (auto started = session->startStreaming(outputs); !started) {
            setAlertMessage(started.error().message());
            releaseSessionIfIdle();
            return false;
        }
    }
    assign(liveSince_, std::optional<Date>(queue_.wallNow()), ModelChange::session);
    bool recordingFailed = false;
    if (settings_.recordingEnabled && !isRecording()) {
        startRecording();
        recordingTiedToStream_ = isRecording();
        recordingFailed = !isRecording();
    }
    if (settings_.recording.replayAutoStart && !isReplayActive_) {
        startReplayBuffer();
        replayTiedToStream_ = isReplayActive_;
    }
    if (!outputs.empty() || isRecording()) {
        statsTick();
        std::vector<Platform> platforms;
        for (const auto& o : outputs)
            platforms.push_back(o.platform);
        const auto& out = settings_.encoding.canvas(canvas);
        services_.telemetry->goLiveStarted(platforms, canvas, out.width, out.height, out.fps, isRecording());
        accounts_->startChat();
        return true;
    }
    // A recording that was asked for and failed keeps its own error as the alert.
    assign(liveSince_, std::optional<Date>(), ModelChange::session);
    if (replayTiedToStream_) stopReplayBuffer();
    releaseSessionIfIdle();
    if (!recordingFailed) {
        std::string why = SessionError::nothingToDo().message();
        if (!unready.empty())
            why = fmt::format("No destination is ready to go live. {}.", fmt::join(unready, ". "));
        setAlertMessage(why);
    }
    return false;
}

void AppModel::stopStreaming() {
    if (!isLive() || !session_) return;
    double duration = queue_.wallNow().timeIntervalSince(*liveSince_);
    auto outputs = session_->outputs();
    // The encodes go with the stream's stop: what they skipped is read while they still run.
    auto encoders = session_->encoderStats();
    if (!encoders.empty()) endedEncoderStats_ = encoders;
    auto stats = session_->stopStreaming();
    keepEndedOutputStats(stats, std::move(outputs));
    accounts_->stopChat();
    assign(liveSince_, std::optional<Date>(), ModelChange::session);
    if (!outputStats_.empty() || !bitrateHistory_.empty()) notify(ModelChange::stats);
    outputStats_.clear();
    bitrateHistory_.clear();
    telemetryOutputStates_.clear();
    int failed = 0;
    for (const auto& s : stats)
        failed += s.state.kind() == OutputState::Kind::failed;
    services_.telemetry->goLiveEnded(duration, Telemetry::StreamEnd::user, static_cast<int>(stats.size()),
                                     failed);
    if (RatingPolicy::isPositiveStream(duration, static_cast<std::int64_t>(stats.size()), failed))
        services_.rating->countInteraction();
    if (replayTiedToStream_) stopReplayBuffer();
    SessionSummary summary{Uuid::random(), duration, stats, {}, streamedEncodes(std::move(encoders))};
    if (recordingTiedToStream_ && isRecording()) {
        stopRecording(std::move(summary));
    } else {
        summary_ = std::move(summary);
        notify(ModelChange::session);
        releaseSessionIfIdle();
    }
}

void AppModel::keepEndedOutputStats(std::vector<OutputStats> atStop,
                                    std::map<std::string, std::shared_ptr<RTMPOutput>> outputs) {
    endedOutputStats_ = std::move(atStop);
    // The figures at the stop still lack what the outputs send of their queues while they close; the
    // final ones replace them once every output has finished, unless a later stream has ended since.
    const auto stop = ++streamStops_;
    std::weak_ptr<AppModel> weak = weak_from_this();
    session_->whenStopsFinished(
        [weak, queue = &queue_, generation = generation_, stop, outputs = std::move(outputs)] {
            std::vector<OutputStats> ended;
            for (const auto& [id, output] : outputs)
                ended.push_back(output->stats());
            std::stable_sort(ended.begin(), ended.end(),
                             [](const auto& l, const auto& r) { return l.name < r.name; });
            postToMain(weak, *queue, generation, [ended = std::move(ended), stop](AppModel& m) mutable {
                if (m.streamStops_ == stop) m.endedOutputStats_ = std::move(ended);
            });
        });
}

void AppModel::startRecording() {
    if (isRecording()) return;
    if (updateStatus().kind == UpdateStatus::Kind::required) return;
    auto session = makeSession();
    const Date now = queue_.wallNow();
    RecordingConfig config{
        recordingFolder(),
        recordingBaseName(settings_.orientation, settings_.recording.filenameTemplate, now),
        settings_.recording};
    std::error_code ec;
    std::filesystem::create_directories(config.folder, ec);
    if (auto started = session->startRecording(config); !started) {
        setAlertMessage(started.error().message());
        releaseSessionIfIdle();
        return;
    }
    assign(recordingSince_, std::optional<Date>(now), ModelChange::session);
    assign(recordingWaitingForVideo_, session->isRecordingWaitingForVideo(), ModelChange::session);
    recordingTiedToStream_ = false;
    assign(recordingPaused_, false, ModelChange::session);
    services_.telemetry->recordingStarted(isLive());
    if (!(diskGuardState_ == DiskStatus::ok())) notify(ModelChange::stats);
    diskGuardState_ = DiskStatus::ok();
    diskGuard_.reset();
    recordingCutShort_.reset();
}

void AppModel::stopRecording(std::optional<SessionSummary> pendingSummary) {
    endRecording(std::move(pendingSummary), std::nullopt);
}

void AppModel::checkRecordingFailure() {
    if (!recordingSince_ || !session_) return;
    auto gate = session_->recorder();
    if (gate && gate->failure()) endRecording(std::nullopt, std::nullopt);
}

void AppModel::endRecording(std::optional<SessionSummary> pendingSummary,
                            std::optional<std::string> cutShortBy) {
    if (!isRecording() || !session_) return;
    double seconds = queue_.wallNow().timeIntervalSince(*recordingSince_);
    assign(recordingSince_, std::optional<Date>(), ModelChange::session);
    assign(recordingWaitingForVideo_, false, ModelChange::session);
    services_.telemetry->recordingStopped(seconds);
    recordingTiedToStream_ = false;
    assign(recordingPaused_, false, ModelChange::session);
    bool showSummary = pendingSummary.has_value() || !isLive();
    ++pendingRecordingStops_;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto generation = generation_;
    auto rating = services_.rating;
    // Asked once the files are finished: closing them can fail too.
    auto gate = session_->recorder();
    session_->stopRecording(
        [weak, queue = &queue_, generation, rating, showSummary, pending = std::move(pendingSummary), seconds,
         gate, cutShortBy = std::move(cutShortBy)](std::vector<std::filesystem::path> files) mutable {
            auto failure = gate ? gate->failure() : std::nullopt;
            const bool wrote = gate && gate->bytesWritten() > 0;
            postToMain(weak, *queue, generation,
                       [files = std::move(files), showSummary, pending = std::move(pending), seconds,
                        cutShortBy = std::move(cutShortBy), failure = std::move(failure),
                        wrote](AppModel& m) mutable {
                           m.finishRecordingStop(std::move(files), showSummary, std::move(pending), seconds,
                                                 std::move(cutShortBy), std::move(failure), wrote);
                       });
        });
    releaseSessionIfIdle();
}

void AppModel::finishRecordingStop(std::vector<std::filesystem::path> files, bool showSummary,
                                   std::optional<SessionSummary> pending, double seconds,
                                   std::optional<std::string> cutShortBy, std::optional<std::string> failure,
                                   bool wrote) {
    if (!files.empty()) services_.rating->countInteraction();
    --pendingRecordingStops_;
    // Written and gone is not the same as never written: a folder removed underneath the recorder takes
    // what it wrote with it.
    const char* noFile = wrote ? "None of what was recorded could be kept." : "Nothing was recorded.";
    // One alert, told once the files are finished, so that it says what became of them.
    if (failure) {
        recordingCutShort_ = *failure;
        liveLog().error(fmt::format("The recording failed: {}", *failure));
        std::vector<std::string> kept;
        for (const auto& file : files)
            kept.push_back(file.string());
        setAlertMessage(fmt::format(
            "Recording failed: {}. {}", *failure,
            files.empty() ? noFile
                          : fmt::format("What was recorded until then is kept in {}.", joinedNames(kept))));
    } else if (cutShortBy) {
        recordingCutShort_ = *cutShortBy;
        setAlertMessage(fmt::format("Recording stopped: {}. {}", *cutShortBy,
                                    files.empty() ? noFile : "The file is finished and plays normally."));
    } else if (files.empty()) {
        // The recorder opens its file at the first video key frame; without one nothing was written.
        liveLog().error("The recording ended without a file: no video reached the recorder");
        setAlertMessage(std::string(nothingRecordedAlert));
    }
    if (showSummary) {
        SessionSummary summary =
            pending ? std::move(*pending) : SessionSummary{Uuid::random(), seconds, {}, {}, {}};
        summary.recordings = files;
        summary_ = std::move(summary);
    }
    lastRecordings_.insert(lastRecordings_.end(), files.begin(), files.end());
    notify(ModelChange::session);
    releaseSessionIfIdle();
}

void AppModel::setRecordingPaused(bool paused) {
    if (!isRecording() || !session_ || paused == recordingPaused_) return;
    if (paused)
        session_->pauseRecording();
    else
        session_->resumeRecording();
    assign(recordingPaused_, paused, ModelChange::session);
}

void AppModel::startReplayBuffer() {
    if (isReplayActive_) return;
    if (updateStatus().kind == UpdateStatus::Kind::required) return;
    auto session = makeSession();
    if (auto started = session->startReplayBuffer(
            ReplayConfig{settings_.recording.replaySeconds, settings_.recording.tracks});
        !started) {
        setAlertMessage(started.error().message());
        releaseSessionIfIdle();
        return;
    }
    assign(isReplayActive_, true, ModelChange::session);
    replayTiedToStream_ = false;
}

void AppModel::stopReplayBuffer() {
    if (!isReplayActive_) return;
    if (session_) session_->stopReplayBuffer();
    assign(isReplayActive_, false, ModelChange::session);
    replayTiedToStream_ = false;
    releaseSessionIfIdle();
}

void AppModel::saveReplay() {
    if (!isReplayActive_ || !session_) return;
    auto folder = recordingFolder();
    auto name = "Replay " +
                recordingBaseName(session_->canvas(), settings_.recording.filenameTemplate, queue_.wallNow());
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto generation = generation_;
    // Writing the clip takes a while; the main queue keeps running meanwhile.
    WorkerPool::shared().async([weak, queue = &queue_, generation, session = session_, folder, name] {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        auto file = session->saveReplay(folder, name);
        postToMain(weak, *queue, generation, [file](AppModel& m) {
            if (!file) {
                m.setReplayToast("Replay not saved (nothing buffered yet)");
                return;
            }
            m.lastReplayClips_.push_back(*file);
            m.notify(ModelChange::session);
            m.services_.telemetry->replaySaved();
            m.setReplayToast("Replay saved: " + file->filename().string());
        });
    });
}

void AppModel::finishForQuit(std::function<void()> done) {
    // Runs the final step once, whichever of the session's completion and the timer comes first.
    auto finisher =
        std::make_shared<std::function<void()>>([weak = weak_from_this(), done = std::move(done)] {
            if (auto model = weak.lock()) model->shutdown();
            if (done) done();
        });
    auto runOnce = [finisher] {
        if (auto final = std::exchange(*finisher, nullptr)) final();
    };
    if (finishing_) return;
    if (!session_) {
        finishing_ = true;
        runOnce();
        return;
    }
    finishing_ = true;
    const Date now = queue_.wallNow();
    if (liveSince_) {
        int failed = 0;
        for (const auto& [id, stats] : outputStats_)
            failed += stats.state.kind() == OutputState::Kind::failed;
        services_.telemetry->goLiveEnded(now.timeIntervalSince(*liveSince_), Telemetry::StreamEnd::quit,
                                         static_cast<int>(outputStats_.size()), failed);
    }
    if (recordingSince_) services_.telemetry->recordingStopped(now.timeIntervalSince(*recordingSince_));
    auto old = std::exchange(session_, nullptr);
    accounts_->stopChat();
    liveSince_.reset();
    recordingSince_.reset();
    recordingPaused_ = false;
    isReplayActive_ = false;
    notify(ModelChange::session);
    services_.power->end();

    // The finishing session stays alive until the final step, which joins the engine's threads.
    *finisher = [old, final = std::move(*finisher)] { final(); };
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto generation = generation_;
    old->stop([weak, queue = &queue_, generation, runOnce](std::vector<std::filesystem::path> files) {
        postToMain(weak, *queue, generation, [files = std::move(files), runOnce](AppModel& m) {
            m.lastRecordings_.insert(m.lastRecordings_.end(), files.begin(), files.end());
            m.notify(ModelChange::session);
            runOnce();
        });
    });
    queue_.postAfter(std::chrono::seconds(5), runOnce);
}

void AppModel::runSpeedTest() {
    if (speedTestRunning_) return;
    speedTestRunning_ = true;
    speedTestError_.reset();
    notify(ModelChange::view);
    auto tester = options_.uploadTester ? options_.uploadTester() : nullptr;
    if (!tester) {
        speedTestRunning_ = false;
        speedTestError_ = "The upload test isn’t available in this build.";
        notify(ModelChange::view);
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto generation = generation_;
    // The model holds the tester until its run ends, so that shutting down stops it and waits for it.
    speedTester_ = tester;
    tester->run(8, 4,
                [weak, queue = &queue_, generation](std::expected<UploadSpeedResult, std::string> result) {
                    postToMain(weak, *queue, generation, [result = std::move(result)](AppModel& m) {
                        m.speedTester_.reset();
                        if (result) {
                            m.updateSettings([&](Settings& s) { s.lastSpeedTest = *result; });
                            m.services_.rating->countInteraction();
                        } else {
                            m.speedTestError_ = result.error();
                        }
                        m.speedTestRunning_ = false;
                        m.notify(ModelChange::view);
                    });
                });
}

void AppModel::probeServer(const std::string& host, std::uint16_t port, bool tls,
                           std::function<void(IngestProbeResult)> done) {
    if (!probeQueue_) probeQueue_ = std::make_unique<SerialQueue>("ingest.probe");
    std::optional<std::vector<std::uint8_t>> pin;
    if (settings_.rehearsalEnabled && settings_.rehearsalCertificate)
        pin = std::vector<std::uint8_t>(settings_.rehearsalCertificate->begin(),
                                        settings_.rehearsalCertificate->end());
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto generation = generation_;
    probeIngest(*probeQueue_, host, port, tls, 6.0, std::move(pin),
                [weak, queue = &queue_, generation, done = std::move(done)](IngestProbeResult result) {
                    postToMain(weak, *queue, generation,
                               [done, result = std::move(result)](AppModel&) { done(result); });
                });
}

void AppModel::probeIngests() {
    for (const auto& d : destinations_) {
        if (!d.enabled) continue;
        auto endpoint = RTMPEndpoint::parse(d.serverURL, "probe");
        if (!endpoint) continue;
        // The answer only runs while this model lives.
        probeServer(endpoint->host, endpoint->port, endpoint->secure,
                    [this, id = d.id](IngestProbeResult result) {
                        probes_[id] = std::move(result);
                        notify(ModelChange::view);
                    });
    }
}

void AppModel::setReplayToast(std::optional<std::string> toast) {
    assign(replayToast_, std::move(toast), ModelChange::session);
}

void AppModel::clearSummary() {
    if (!summary_) return;
    summary_.reset();
    notify(ModelChange::session);
}

std::filesystem::path AppModel::recordingFolder() const {
    // The chosen folder is kept as its path's bytes; anything that is not a folder now falls back
    // like an unresolvable bookmark.
    if (const auto& bookmark = settings_.recordingFolderBookmark; bookmark && !bookmark->empty()) {
        std::filesystem::path chosen(std::string(bookmark->begin(), bookmark->end()));
        std::error_code ec;
        if (chosen.is_absolute() && std::filesystem::is_directory(chosen, ec)) return chosen;
    }
    if (options_.launch.isScriptedRun()) return persistence_->folder() / "Recordings";
    return xdg::videosDir() / "Divezuz";
}

std::string AppModel::recordingBaseName(CanvasID canvas, std::string_view nameTemplate, Date date) const {
    const StudioScene* scene = collection_->activeScene();
    return RecordingFilename::expand(nameTemplate, RecordingFilename::DateFields::local(date), canvas,
                                     scene ? scene->name : std::string(), activeProfileName());
}

} // namespace divezuz
