// The session's recording and replay half: recordings join the stream's encodes (or run their own),
// end every track at one stop instant and finish their files after a short grace.
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <chrono>

namespace divezuz {

namespace {

/// Waits out the grace of stopped recordings; the finishing itself runs on the worker pool.
SerialQueue& graceQueue() {
    // Created on first use and shared by every session, so work on it must stay short: one slow
    // block would delay the grace of other recordings.
    static SerialQueue queue("session.recording.grace");
    return queue;
}

} // namespace

// Called under `lock_`. Picks the running encode with the highest bitrate that matches the session
// canvas and its exact size, leaving out ProRes: of two matches at 6000 and 8000 kbps, the second
// wins. On equal bitrates the first one found stays. With no match the local profile is used, so
// the caller gets a usable profile either way.
EncodingProfile StreamSession::reusedVideoProfile() const {
    const auto& output = settings_.canvas(canvas_);
    const VideoSlot* best = nullptr;
    for (const auto& [signature, slot] : video_) {
        const auto& p = slot.profile;
        if (p.canvas != canvas_ || p.codec == VideoCodec::prores422 || p.width != output.width ||
            p.height != output.height)
            continue;
        if (!best || p.bitrateKbps > best->profile.bitrateKbps) best = &slot;
    }
    return best ? best->profile : settings_.localProfile(canvas_);
}

// Called under `lock_`. Takes one audio slot per track in the mask, and an empty mask counts as
// track 1. A failure part way leaves the slots already taken registered to `user`, so the caller
// must call releaseUser.
std::expected<std::vector<RecordedAudioTrack>, SessionError>
StreamSession::acquireRecordedTracks(const TrackMask& mask, int audioKbps, const std::string& user) {
    auto numbers = mask.tracks();
    if (numbers.empty()) numbers = {1};
    std::vector<RecordedAudioTrack> tracks;
    for (int t : numbers) {
        auto profile = acquireAudioSlot(AudioTrackProfile("", 48000, 2, audioKbps, t), user);
        if (!profile) return std::unexpected(SessionError::encoder(profile.error().message()));
        // The track id comes from the profile that acquireAudioSlot returns, since the requested
        // one has an empty id. Mask track 2 is titled "Track 2".
        tracks.push_back({profile->track(), "Track " + std::to_string(t)});
    }
    return tracks;
}

// Starting while a recording runs succeeds and changes nothing. The slots are acquired before the
// recorder is made, because its spec needs their track ids, and `recorder_` is set only once
// nothing can fail with a SessionError any more.
std::expected<void, SessionError> StreamSession::startRecording(const RecordingConfig& config) {
    std::lock_guard lock(lock_);
    if (recorder_) return {};
    if (!startedAt_) startedAt_ = Date::now();
    std::error_code ec;
    std::filesystem::create_directories(config.folder, ec);
    // The number gives each recording a user name of its own. A recording still in its grace as
    // "rec:4" can then release its slots without touching those of a new "rec:5".
    recordUser_ = "rec:" + std::to_string(nextEncodeNumber());
    const auto& settings = config.settings;

    EncodingProfile profile;
    // Passthrough asks for the profile of an encode that already runs, if one fits; otherwise the
    // recording describes its own, with the canvas's size and frame rate.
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
        // Quality rate control has no target bitrate, so it is passed as 0.
        profile.bitrateKbps = settings.rateControl == RateControl::quality ? 0 : settings.bitrateKbps;
        // ProRes gets cbr whatever rate control the settings name.
        profile.rateControl =
            settings.codec == VideoCodec::prores422 ? RateControl::cbr : settings.rateControl;
        profile.quality = settings.quality;
        profile.bFrames = false;
    }
    auto video = acquireVideoSlot(profile, recordUser_);
    if (!video) {
        releaseUser(recordUser_);
        return std::unexpected(SessionError::encoder(video.error().message()));
    }
    const int audioKbps = settings.mode == RecordingMode::separate ? settings.audioKbps : settings_.audioKbps;
    auto tracks = acquireRecordedTracks(settings.tracks, audioKbps, recordUser_);
    // Releasing by user gives back the video slot as well as the audio slots taken before the
    // failure.
    if (!tracks) {
        releaseUser(recordUser_);
        return std::unexpected(tracks.error());
    }
    RecorderSpec spec{config.folder,  config.baseName,    settings.effectiveContainer(),
                      video->track(), std::move(*tracks), settings.split()};
    recorder_ = std::make_shared<RecorderGate>(makeRecorder_(spec));
    engine_.fanout.add(recorder_);
    registerEncoderHandlers();
    recordingSince_ = Date::now();
    return {};
}

// Clearing `recorder_` at once makes isRecording() false and lets a new recording start while the
// old file is still being finished. With no recording, the completion gets an empty list before
// this returns.
void StreamSession::stopRecording(StopCompletion completion) {
    std::lock_guard lock(lock_);
    auto gate = std::exchange(recorder_, nullptr);
    recordingSince_.reset();
    if (!gate) {
        if (completion) completion({});
        return;
    }
    finishRecorder(std::move(gate), recordUser_, std::move(completion));
}

void StreamSession::finishRecorder(std::shared_ptr<RecorderGate> gate, std::string user,
                                   StopCompletion completion) {
    // Called under `lock_`.
    gate->setEnd(static_cast<std::int64_t>(HostClock::now()));
    // Counted before the work is scheduled, so finishingEnded() holds back its callbacks through
    // the grace as well.
    ++finishingRuns_;
    // The shared pointer keeps the session alive until the last callback has run, even if its
    // owner lets go of it earlier.
    auto self = shared_from_this();
    // Encoders deliver packets late, so those presented before the end still arrive during the
    // grace. The gate stays in the fan-out and the slots stay taken for that time; releasing them
    // now could cut off the tail. The grace is in seconds: 0.5 would wait 500 ms.
    graceQueue().asyncAfter(
        std::chrono::milliseconds(static_cast<int>(recordingGrace * 1000)),
        [self, gate, user = std::move(user), completion = std::move(completion)]() mutable {
            WorkerPool::shared().async([self, gate, user, completion = std::move(completion)]() mutable {
                {
                    // The gate leaves the fan-out before finish(), so the recorder isn't finished
                    // while still registered for packets. The lock ends with this block, so
                    // finish() doesn't hold up the session.
                    std::lock_guard lock(self->lock_);
                    self->engine_.fanout.remove(gate->sinkID());
                    self->releaseUser(user);
                }
                gate->finish(
                    [self, completion = std::move(completion)](std::vector<std::filesystem::path> urls) {
                        // Moves to the pool again, so that taking the lock and running the
                        // completion don't happen inside the recorder's own callback.
                        WorkerPool::shared().async([self, urls = std::move(urls), completion] {
                            {
                                std::lock_guard lock(self->lock_);
                                --self->finishingRuns_;
                            }
                            // Called without `lock_`, so the completion may use the session.
                            // Callbacks waiting in `afterFinishing_` are looked at only after it.
                            if (completion) completion(urls);
                            self->finishingEnded();
                        });
                    });
            });
        });
}

// With two recordings finishing, the first to end sees a count of 1 and returns, and the last one
// runs the callbacks. The swap under the lock makes each callback run once, and running them after
// it lets them call back into the session.
void StreamSession::finishingEnded() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(lock_);
        if (finishingRuns_ > 0) return;
        waiting.swap(afterFinishing_);
    }
    for (auto& run : waiting)
        run();
}

void StreamSession::pauseRecording() {
    std::lock_guard lock(lock_);
    // Only the recorder is told: its slots stay taken and it stays in the fan-out, so resuming
    // needs no new encode.
    if (recorder_) recorder_->pause();
}

void StreamSession::resumeRecording() {
    std::lock_guard lock(lock_);
    if (recorder_) recorder_->resume();
}

// Works like startRecording, but always looks for a running encode to share and needs a replay
// factory, which is checked before any slot is taken. Starting again while a buffer runs keeps the
// old one and ignores the new `config`.
std::expected<void, SessionError> StreamSession::startReplayBuffer(const ReplayConfig& config) {
    std::lock_guard lock(lock_);
    if (replay_) return {};
    if (!makeReplay_)
        return std::unexpected(SessionError::unsupported("The replay buffer isn't available in this build."));
    if (!startedAt_) startedAt_ = Date::now();
    replayUser_ = "replay:" + std::to_string(nextEncodeNumber());
    auto video = acquireVideoSlot(reusedVideoProfile(), replayUser_);
    if (!video) {
        releaseUser(replayUser_);
        return std::unexpected(SessionError::encoder(video.error().message()));
    }
    auto tracks = acquireRecordedTracks(config.tracks, settings_.audioKbps, replayUser_);
    if (!tracks) {
        releaseUser(replayUser_);
        return std::unexpected(tracks.error());
    }
    replay_ = makeReplay_(config.seconds, video->track(), *tracks);
    // The buffer joins the fan-out directly, without a gate, as it has no stop instant to keep.
    engine_.fanout.add(replay_);
    replayConfig_ = config;
    registerEncoderHandlers();
    return {};
}

// Takes effect at once, with no grace: what the buffer holds is given up unless a save has already
// taken its own reference. The sink id must be read before the pointer is reset.
void StreamSession::stopReplayBuffer() {
    std::lock_guard lock(lock_);
    if (replay_) engine_.fanout.remove(replay_->sinkID());
    replay_.reset();
    replayConfig_.reset();
    releaseUser(replayUser_);
}

// Only the pointer is copied under the lock. Saving outside it keeps the session usable meanwhile,
// and the copy keeps the buffer alive if stopReplayBuffer() runs during the save. Returns none
// when no buffer is active.
std::optional<std::filesystem::path> StreamSession::saveReplay(const std::filesystem::path& folder,
                                                               const std::string& name) {
    std::shared_ptr<SessionReplay> replay;
    {
        std::lock_guard lock(lock_);
        replay = replay_;
    }
    if (!replay) return std::nullopt;
    return replay->save(folder, name);
}

bool StreamSession::isRecording() const {
    std::lock_guard lock(lock_);
    return recorder_ != nullptr;
}

bool StreamSession::isRecordingPaused() const {
    std::lock_guard lock(lock_);
    return recorder_ && recorder_->isPaused();
}

bool StreamSession::isReplayActive() const {
    std::lock_guard lock(lock_);
    return replay_ != nullptr;
}

std::int64_t StreamSession::recordingBytes() const {
    std::lock_guard lock(lock_);
    // Falls to 0 as soon as the recording is stopped, even while its file is still being finished.
    return recorder_ ? recorder_->bytesWritten() : 0;
}

std::optional<Date> StreamSession::recordingSince() const {
    std::lock_guard lock(lock_);
    // Set at the end of a successful start and cleared by the stop; pausing doesn't change it.
    return recordingSince_;
}

std::optional<ReplayConfig> StreamSession::replayConfig() const {
    std::lock_guard lock(lock_);
    return replayConfig_;
}

StreamSession::RecorderFactory StreamSession::makeRecorder() const {
    std::lock_guard lock(lock_);
    return makeRecorder_;
}

void StreamSession::setMakeRecorder(RecorderFactory factory) {
    std::lock_guard lock(lock_);
    // Used from the next start on; a recorder already made is kept.
    makeRecorder_ = std::move(factory);
}

StreamSession::ReplayFactory StreamSession::makeReplay() const {
    std::lock_guard lock(lock_);
    return makeReplay_;
}

void StreamSession::setMakeReplay(ReplayFactory factory) {
    std::lock_guard lock(lock_);
    makeReplay_ = std::move(factory);
}

std::shared_ptr<RecorderGate> StreamSession::recorder() const {
    std::lock_guard lock(lock_);
    // Null once the stop has begun, though a pointer fetched earlier stays valid while the file
    // finishes.
    return recorder_;
}

std::shared_ptr<SessionReplay> StreamSession::replay() const {
    std::lock_guard lock(lock_);
    return replay_;
}

} // namespace divezuz
