/*
 * Turns a live stream of encoded video and audio packets into a numbered series of movie files.
 * Packets enter through enqueue and cross to queue_, where the phase decides their path: they wait
 * in held_ until a keyframe and the audio formats are known, then pass through videoPath or
 * audioPath, submit and write into the current Part. A split moves that part to closing_, where it
 * waits for late audio before it is finalised. Phase, parts and timing state have no lock and rely
 * on queue_ running one block at a time; other threads read the copy in stats_. finish closes what
 * is open and reports the files that exist.
 */
#include "VavirAzozuzOda/recording/RecordingWriter.h"

#include "VavirAzozuzOda/recording/PassthroughFeeder.h"
#include "VavirAzozuzOda/recording/RecordingFilename.h"
#include "platform/dispatch/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fmt/format.h>
#include <future>
#include <unistd.h>
#include <utility>

namespace divezuz {

namespace {

// Timescale handed to makeWithSeconds: 3 seconds become 3,000,000,000 ticks.
constexpr std::int32_t nanos = 1'000'000'000;

MediaTime seconds(double s) {
    return MediaTime::makeWithSeconds(s, nanos);
}

// Works for folders as well as files, since a read-only descriptor is enough for fsync. Without
// O_CREAT a path that has been removed is not brought back; the open fails and the call does
// nothing.
void syncPath(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

/// What to say of a file of the recording that is gone while it was written: taken away underneath the
/// writer, by itself or with its folder.
std::string goneMessage(const std::filesystem::path& url) {
    return RecordingFilename::fileExists(url.parent_path())
               ? fmt::format("{} was deleted while it was being written", url.string())
               : fmt::format(
                     "its folder {} was removed while the recording was written into it, and the file "
                     "with it",
                     url.parent_path().string());
}

} // namespace

// One output file and its timing state. Names ending in Host are on the packets' clock, names
// ending in File count from the start of the file, and file time is host time minus a base. With
// videoBase 100, a frame at 103.5 lands at 3.5.
struct RecordingWriter::Part {
    int number = 0;
    std::filesystem::path url;
    std::unique_ptr<MovieFileWriter> writer;
    int video = 0;
    std::vector<std::optional<int>> audio; ///< per lane
    // startHost is where fresh audio gets trimmed; firstKeyHost keeps the opening keyframe from
    // triggering a split; frames before dropBeforeHost are discarded. All but firstKeyHost start
    // out equal, and a resume moves videoBase and dropBeforeHost.
    MediaTime startHost, firstKeyHost, dropBeforeHost, videoBase;
    MediaTime maxPTSFile = MediaTime::invalid();
    // End of the latest frame handed to submit. It decides which audio has to wait, where a
    // resumed picture continues and how long the part counts as.
    MediaTime videoEndFile = MediaTime::zero();
    MediaTime lastDTSFile = MediaTime::invalid();
    // Set when a delta frame had to be dropped: later frames may depend on it, so video is skipped
    // up to the next keyframe.
    bool needsKeyframe = false;
    std::int64_t bytes = 0;
    // Bytes written since the last video keyframe, audio included; splitRule uses it to estimate
    // the size of the next group.
    std::int64_t gopBytes = 0;
    std::vector<AudioMode> audioMode;
    std::vector<MediaTime> audioBase;
    // Per lane, the end of the last accepted audio, including samples still held in audioAhead.
    // Invalid until the lane has accepted something.
    std::vector<MediaTime> audioEnd;
    // Lanes that may still receive audio. Once the part is in closing_, it is finalised when none
    // is left open.
    std::vector<bool> audioOpen;
    // Host time at which audio stops belonging to this part; infinite until split sets it.
    MediaTime audioCloseHost = MediaTime::positiveInfinity();
    std::set<int> finishedInputs;
    bool finalizing = false;
    /// Per input: audio that starts after the video written so far. It goes into the file once the
    /// video reaches it, or once it runs a second past the video; what is left when the part closes
    /// is cut, so that every track ends with the picture.
    std::map<int, std::deque<MediaSample>> audioAhead;

    /// Input 0 is the video, input k + 1 the audio of lane k.
    std::optional<int> input(int i) const {
        if (i == 0) return video;
        const auto lane = static_cast<std::size_t>(i - 1);
        return lane < audio.size() ? audio[lane] : std::nullopt;
    }
};

RecordingWriterConfig::RecordingWriterConfig(std::filesystem::path folder, std::string baseName,
                                             RecordingContainer container, TrackID videoTrack,
                                             std::vector<RecordedAudioTrack> audioTracks,
                                             double fragmentSeconds, SplitPolicy split)
    : folder(std::move(folder)), baseName(std::move(baseName)), container(container),
      videoTrack(std::move(videoTrack)), audioTracks(std::move(audioTracks)),
      fragmentSeconds(fragmentSeconds), split(split) {
    // The parameter has the same name as the member and has already been moved from, so this-> is
    // needed to reach the real list. Tracks beyond the limit are cut off the end.
    if (this->audioTracks.size() > RecordingWriter::maxAudioTracks)
        this->audioTracks.resize(RecordingWriter::maxAudioTracks);
}

// The object has to be owned by a shared_ptr, because enqueue, pause, resume and finish call
// shared_from_this to stay alive until their block has run.
std::shared_ptr<RecordingWriter> RecordingWriter::make(std::string id, RecordingWriterConfig config) {
    return std::shared_ptr<RecordingWriter>(new RecordingWriter(std::move(id), std::move(config)));
}

RecordingWriter::RecordingWriter(std::string id, RecordingWriterConfig config)
    : id_(std::move(id)), config_(std::move(config)), queue_("recording.writer." + id_),
      syncQueue_("recording.fsync." + id_, QueuePriority::Default), container_(config_.container) {
    const auto lanes = config_.audioTracks.size();
    for (std::size_t i = 0; i < lanes; ++i) {
        // A lane is the track's position in the config. A repeated id keeps its first lane, and
        // the video's own id gets none; the skipped lane still takes its slot in the per-lane
        // vectors, so indices keep matching the config.
        const auto& track = config_.audioTracks[i].id;
        if (audioIndex_.contains(track) || track == config_.videoTrack) continue;
        audioIndex_[track] = static_cast<int>(i);
    }
    audioHints_.assign(lanes, std::nullopt);
    included_.assign(lanes, false);
    recentAudio_.assign(lanes, {});
    std::error_code ec;
    std::filesystem::create_directories(config_.folder, ec);
    const auto ext = std::string(fileExtension(config_.container));
    auto unique = RecordingFilename::uniqueBaseName(config_.baseName, config_.folder, ext);
    baseName_ = unique.value_or(RecordingFilename::sanitize(config_.baseName));
    stats_.currentURL = config_.folder / (baseName_ + "." + ext);
    // Nothing runs on the queues yet: failing here is failing before the first packet.
    if (!unique) fail(fmt::format("no free file name for “{}” in {}", baseName_, config_.folder.string()));
}

RecordingWriter::~RecordingWriter() {
    // The destructor body runs before the members are destroyed, so the timer goes while the
    // queues and stats it uses still exist.
    syncTimer_.reset();
}

// Callable from other threads. Packets of unknown tracks are ignored before they count towards the
// backlog; lane -1 stands for video.
void RecordingWriter::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    if (!accepting_.load(std::memory_order_relaxed) || !packet) return;
    int lane = -1;
    if (!(packet->track == config_.videoTrack)) {
        auto it = audioIndex_.find(packet->track);
        if (it == audioIndex_.end()) return;
        lane = it->second;
    }
    if (!admitToBacklog(*packet)) {
        // Refused here and reported at once: the queue may be stuck behind the very write that stalls.
        accepting_.store(false, std::memory_order_relaxed);
        const auto message = fmt::format(
            "the disk did not keep up: {:g} seconds of the recording waited to be written; it stops there",
            maxBacklogSeconds);
        {
            std::lock_guard lock(statsLock_);
            stats_.lastError = message;
            stats_.isRecording = false;
        }
        queue_.async([self = shared_from_this(), message] {
            self->fail(message);
            self->publishStats();
        });
        return;
    }
    queue_.async([self = shared_from_this(), packet, lane] { self->handle(packet, lane); });
}

// Measures the backlog in media time: the newest timestamp offered minus the newest one handled.
// With 10.0 handled and 14.0 offered, 4 seconds are waiting.
bool RecordingWriter::admitToBacklog(const EncodedPacket& packet) {
    LockGuard lock(backlogLock_);
    Backlog& b = backlog_;
    if (!b.handled) b.handled = packet.pts;
    if (!b.newest || packet.pts > *b.newest) b.newest = packet.pts;
    // With nothing queued, a large step in the timestamps is a gap in the source and not a slow
    // disk, so it is let through.
    if (b.packets > 0 && (*b.newest - *b.handled).seconds() > maxBacklogSeconds) return false;
    ++b.packets;
    return true;
}

void RecordingWriter::handle(const PacketRef& packet, int lane) {
    {
        // The packet counts as handled before it is written. handled moves only forward, so a
        // reordered frame or a late audio packet cannot make the backlog look longer than it is.
        LockGuard lock(backlogLock_);
        --backlog_.packets;
        if (!backlog_.handled || packet->pts > *backlog_.handled) backlog_.handled = packet->pts;
    }
    if (phase_ == Phase::failed || phase_ == Phase::finished) return;
    if (phase_ == Phase::waiting) {
        waitingStep(packet);
    } else if (packet->data.empty()) {
        ++dropped_;
    } else if (lane < 0) {
        videoPath(packet);
    } else {
        audioPath(packet, lane);
    }
    publishStats();
}

// MARK: waiting and opening parts

void RecordingWriter::waitingStep(const PacketRef& packet) {
    if (pausedBeforeStart_ || packet->data.empty()) return;
    const bool isVideoTrack = packet->track == config_.videoTrack;
    // Video is taken up only from a keyframe on; delta frames before it could not be decoded.
    // Audio is kept meanwhile, since some of it may belong after that keyframe.
    if (isVideoTrack && !packet->isKeyframe &&
        std::none_of(held_.begin(), held_.end(),
                     [&](const PacketRef& p) { return p->track == config_.videoTrack; }))
        return;
    held_.push_back(packet);
    trimHeld();
    tryStart();
}

// Bounds what is held before the start. Past 64 packets, audio at the front older than 3 seconds
// before the newest packet goes, but the loop stops at the first video packet to keep the starting
// keyframe. The cap of 4000 then applies to whatever is in front.
void RecordingWriter::trimHeld() {
    if (held_.size() <= 64) return;
    const auto cutoff = held_.back()->pts - seconds(3);
    while (!held_.empty() && !(held_.front()->track == config_.videoTrack) && held_.front()->pts < cutoff)
        held_.pop_front();
    while (held_.size() > 4000)
        held_.pop_front();
}

// Opens the first part once each reachable audio lane has shown its format, or once the held video
// spans 2 seconds, whichever comes first. Without audio lanes the first usable keyframe is enough.
void RecordingWriter::tryStart() {
    auto firstVideo = std::find_if(held_.begin(), held_.end(),
                                   [&](const PacketRef& p) { return p->track == config_.videoTrack; });
    if (firstVideo == held_.end() || !(*firstVideo)->isKeyframe || (*firstVideo)->data.empty() ||
        !(*firstVideo)->video)
        return;
    const PacketRef key = *firstVideo;
    for (const auto& p : held_) {
        if (p->track == config_.videoTrack) continue;
        auto it = audioIndex_.find(p->track);
        if (it == audioIndex_.end()) continue;
        auto& hint = audioHints_[static_cast<std::size_t>(it->second)];
        if (!hint && !p->data.empty() && p->audio) hint = p->audio;
    }
    // A lane that is skipped (a duplicate or the video's own id) never gets a format; it must not hold
    // the start back.
    bool allHinted = true;
    for (std::size_t i = 0; i < audioHints_.size(); ++i) {
        const bool reachable = std::any_of(audioIndex_.begin(), audioIndex_.end(),
                                           [&](const auto& e) { return e.second == static_cast<int>(i); });
        if (reachable && !audioHints_[i]) allHinted = false;
    }
    PacketRef lastVideo;
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        if ((*it)->track == config_.videoTrack) {
            lastVideo = *it;
            break;
        }
    const double span = (lastVideo->pts - key->pts).seconds();
    // A silent lane can delay the start by 2 seconds of video at most. The negated comparison also
    // keeps waiting if the span is NaN.
    if (!(span >= 2) && !allHinted) return;

    videoHint_ = key->video;
    std::vector<TrackID> missing;
    for (std::size_t i = 0; i < audioHints_.size(); ++i) {
        // Settled once for the whole recording: a lane without a format by now is left out of
        // later parts too, even if its packets turn up.
        included_[i] = audioHints_[i].has_value();
        if (!included_[i]) missing.push_back(config_.audioTracks[i].id);
    }
    if (!missing.empty()) {
        std::string list;
        for (const auto& t : missing)
            list += (list.empty() ? "" : ", ") + t.description();
        log_.error("recording without audio tracks " + list + " (no packets before start)");
    }
    // Changes the extension as well. The base name was checked against the configured one, so
    // makePart tests each file name again with the extension in use.
    if (container_ == RecordingContainer::mp4 && needsQuickTime(*videoHint_))
        container_ = RecordingContainer::mov;
    // On failure makePart has already called fail, so the phase must not be touched here.
    auto part = makePart(key, key->pts);
    if (!part) return;
    current_ = part;
    phase_ = Phase::recording;
    pauseState_ = {};
    {
        std::lock_guard lock(statsLock_);
        stats_.missingAudioTracks = missing;
        stats_.isRecording = true;
    }
    startSyncTimer();
    // The packets are moved out before the replay because videoPath can split, and split erases
    // from held_. The replay takes the normal paths, so a long enough wait can already produce a
    // second part.
    auto held = std::move(held_);
    held_.clear();
    for (const auto& p : held) {
        if (p->track == config_.videoTrack) {
            if (p->data.empty())
                ++dropped_;
            else
                videoPath(p);
        } else if (auto it = audioIndex_.find(p->track); it != audioIndex_.end()) {
            if (p->data.empty())
                ++dropped_;
            else
                audioPath(p, it->second);
        }
    }
}

// Opens the next file with one video input and an input for each included audio lane. Returns null
// after calling fail, and leaves it to the caller to make the part current.
std::shared_ptr<RecordingWriter::Part> RecordingWriter::makePart(const PacketRef& first,
                                                                 MediaTime startHost) {
    if (!videoHint_) return nullptr;
    const auto ext = std::string(fileExtension(container_));
    int n = nextPartNumber_;
    auto url = RecordingFilename::partURL(config_.folder, baseName_, ext, n);
    // Takes the first free number and continues from there: if part 2 is next but 2 and 3 exist,
    // this becomes part 4 and the following one starts looking at 5. Existing files are not
    // overwritten.
    while (RecordingFilename::fileExists(url)) {
        if (n - nextPartNumber_ >= RecordingFilename::maxUniqueNameTries) {
            fail(fmt::format("no free file name for part {} of “{}” in {}", nextPartNumber_, baseName_,
                             config_.folder.string()));
            return nullptr;
        }
        url = RecordingFilename::partURL(config_.folder, baseName_, ext, ++n);
    }
    nextPartNumber_ = n + 1;
    const auto fileName = url.filename().string();

    MovieFileWriter::Options options;
    options.fragmentSeconds = std::max(config_.fragmentSeconds, 0.5);
    auto created = MovieFileWriter::create(url, container_, options);
    if (!created) {
        fail("cannot create " + fileName + " in " + config_.folder.string() + ": " + created.error());
        return nullptr;
    }
    auto part = std::make_shared<Part>();
    part->writer = std::move(*created);
    auto video = part->writer->addVideo(*videoHint_);
    if (!video) {
        std::error_code ec;
        std::filesystem::remove(url, ec);
        fail("this container cannot carry the video format");
        return nullptr;
    }
    part->video = *video;
    const auto lanes = config_.audioTracks.size();
    part->audio.assign(lanes, std::nullopt);
    for (std::size_t i = 0; i < lanes; ++i) {
        if (!included_[i] || !audioHints_[i]) continue;
        part->audio[i] = part->writer->addAudio(*audioHints_[i], config_.audioTracks[i].title);
    }
    if (!part->writer->startWriting()) {
        const auto error = part->writer->error();
        fail("cannot start writing " + fileName + ": " + (error.empty() ? "unknown" : error));
        return nullptr;
    }
    // Listed only after startWriting succeeded, so finish reports no file that never got going.
    partURLs_.push_back(url);
    // fsync on the folder makes the new directory entry durable; syncing the file alone need not
    // do that. It runs on syncQueue_ so that a slow disk does not hold up packets.
    syncQueue_.async([folder = config_.folder] { syncPath(folder); });

    part->number = n;
    part->url = url;
    part->startHost = part->dropBeforeHost = part->videoBase = startHost;
    part->firstKeyHost = first->pts;
    part->audioMode.assign(lanes, AudioMode{});
    part->audioBase.assign(lanes, startHost);
    part->audioEnd.assign(lanes, MediaTime::invalid());
    part->audioOpen.resize(lanes);
    for (std::size_t i = 0; i < lanes; ++i)
        part->audioOpen[i] = part->audio[i].has_value();
    {
        std::lock_guard lock(statsLock_);
        stats_.parts = static_cast<int>(partURLs_.size());
        stats_.currentURL = url;
    }
    log_.info(fmt::format("recording part {} \u2192 {}", n, fileName));
    return part;
}

// Finalises a part once; the finalizing flag makes repeated calls from fail, finish and
// finalizeReadyParts harmless. A writer that is no longer in the writing state is left as it is.
void RecordingWriter::closePart(Part& part) {
    if (part.finalizing) return;
    part.finalizing = true;
    // Samples are written as they come, so there is never a backlog to drain here.
    if (part.writer->status() != MovieFileWriter::Status::writing) return;
    // Audio that runs a second or more past the video stays (a recording whose picture stopped);
    // a shorter overhang is cut at the video's end.
    MediaTime latestAudio = MediaTime::zero();
    for (const auto& end : part.audioEnd)
        if (end.isNumeric()) latestAudio = maximum(latestAudio, end);
    // With video ending at 10.0, audio up to 10.4 loses what is still held, while audio up to 12.0
    // is written out in full. A part without any picture also keeps its audio.
    if (part.videoEndFile > MediaTime::zero() && (latestAudio - part.videoEndFile).seconds() < 1)
        part.audioAhead.clear();
    else
        releaseAudioAhead(part, true);
    // Releasing the held audio writes to the file and can itself fail, hence the second look at
    // the status.
    if (part.writer->status() != MovieFileWriter::Status::writing) return;
    for (int i = 0; i <= static_cast<int>(part.audio.size()); ++i)
        if (part.input(i)) part.finishedInputs.insert(i);
    if (!part.writer->finishWriting()) {
        const auto error = part.writer->error();
        const auto message =
            "finalising " + part.url.filename().string() +
            " failed: " + (error.empty() ? "status " + std::string(toString(part.writer->status())) : error);
        log_.error(message);
        // Recorded as an error without changing the phase, so a following part goes on recording.
        std::lock_guard lock(statsLock_);
        stats_.lastError = message;
    }
}

// Ends the recording; the first failure wins. phase_ is set before the parts are closed, so
// releaseAudioAhead discards held audio instead of writing it, and a nested call returns at once.
void RecordingWriter::fail(const std::string& message) {
    if (phase_ == Phase::failed) return;
    log_.error(message);
    {
        std::lock_guard lock(statsLock_);
        stats_.lastError = message;
        stats_.isRecording = false;
    }
    phase_ = Phase::failed;
    accepting_.store(false, std::memory_order_relaxed);
    syncTimer_.reset();
    // The parts stay alive until finish: a write deep inside one of them may be what failed.
    for (auto& part : closing_) {
        closePart(*part);
        retired_.push_back(part);
    }
    closing_.clear();
    if (current_) {
        // Parts in closing_ were already added to finishedSeconds_ by split; only the current one
        // is still missing.
        finishedSeconds_ += current_->videoEndFile.seconds();
        closePart(*current_);
        retired_.push_back(std::exchange(current_, nullptr));
    }
}

// Copies the queue's own counters into stats_. Call it on queue_ after a change there, or other
// threads keep seeing the old values. While resuming, isPaused is already false although the next
// keyframe has not come yet.
void RecordingWriter::publishStats() {
    const double secondsWritten = finishedSeconds_ + (current_ ? current_->videoEndFile.seconds() : 0.0);
    std::lock_guard lock(statsLock_);
    stats_.bytesWritten = bytes_;
    stats_.secondsWritten = secondsWritten;
    stats_.droppedPackets = dropped_;
    if (phase_ == Phase::waiting)
        stats_.isPaused = pausedBeforeStart_;
    else if (phase_ == Phase::recording)
        stats_.isPaused = pauseState_.kind == PauseState::Kind::paused;
    if (current_) stats_.currentURL = current_->url;
}

void RecordingWriter::startSyncTimer() {
    if (syncTimer_) return;
    const double interval = std::max(config_.fragmentSeconds, 1.0);
    // The writer owns the timer, so a strong reference in the callback would form a cycle and
    // neither would be destroyed.
    std::weak_ptr<RecordingWriter> weak = shared_from_this();
    syncTimer_ = std::make_unique<RepeatingTimer>(
        syncQueue_, std::chrono::nanoseconds(static_cast<std::int64_t>(interval * 1e9)), [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::filesystem::path url;
            {
                std::lock_guard lock(self->statsLock_);
                // Covers the time after enqueue refused a packet: isRecording is already false
                // while fail still waits on queue_.
                if (!self->stats_.isRecording) return;
                url = self->stats_.currentURL;
            }
            syncPath(url);
            // The file belongs to the writer's queue; it looks there.
            self->queue_.async([weak] {
                if (auto writer = weak.lock()) writer->checkFileStillThere();
            });
        });
}

// A deleted file can still be written through its open descriptor, so writes alone would not show
// the loss. This turns it into a failure.
void RecordingWriter::checkFileStillThere() {
    if (phase_ != Phase::recording || !current_ || current_->writer->isLinked()) return;
    fail(goneMessage(current_->url));
    publishStats();
}

// MARK: requests from any thread

void RecordingWriter::pause() {
    {
        std::lock_guard lock(statsLock_);
        // Set here at once so that isPaused answers correctly before the queue gets to the block.
        stats_.isPaused = true;
    }
    queue_.async([self = shared_from_this()] {
        switch (self->phase_) {
        case Phase::waiting:
            self->pausedBeforeStart_ = true;
            // Dropping the held packets makes the start wait for a new keyframe after resume, so
            // nothing from before the pause gets into the file.
            self->held_.clear();
            break;
        case Phase::recording: {
            if (!self->current_) return;
            auto& p = *self->current_;
            auto& state = self->pauseState_;
            if (state.kind == PauseState::Kind::running) {
                state.kind = PauseState::Kind::paused;
                // endHost is where the picture ends, and late audio before it still belongs to the
                // file. anchor is the highest frame time written: reordered frames below it may
                // still arrive. With no frame written, negative infinity admits none.
                state.endHost = p.videoEndFile + p.videoBase;
                state.anchor =
                    p.maxPTSFile.isNumeric() ? p.maxPTSFile + p.videoBase : MediaTime::negativeInfinity();
            } else if (state.kind == PauseState::Kind::resuming) {
                state.kind = PauseState::Kind::paused;
                self->held_.clear();
            }
            break;
        }
        default:
            break;
        }
        self->publishStats();
    });
}

// Only marks the wish to go on. The picture continues at the next keyframe, where videoPath
// completes the change.
void RecordingWriter::resume() {
    queue_.async([self = shared_from_this()] {
        if (self->phase_ == Phase::waiting)
            self->pausedBeforeStart_ = false;
        else if (self->phase_ == Phase::recording && self->pauseState_.kind == PauseState::Kind::paused)
            self->pauseState_.kind = PauseState::Kind::resuming;
        self->publishStats();
    });
}

bool RecordingWriter::isPaused() const {
    std::lock_guard lock(statsLock_);
    return stats_.isPaused;
}

std::int64_t RecordingWriter::bytesWritten() const {
    std::lock_guard lock(statsLock_);
    return stats_.bytesWritten;
}

std::optional<std::string> RecordingWriter::failure() const {
    std::lock_guard lock(statsLock_);
    return stats_.lastError;
}

RecordingWriterStats RecordingWriter::stats() const {
    std::lock_guard lock(statsLock_);
    return stats_;
}

// Runs behind the packets already queued, so they are written first. If nothing was started, the
// list is empty. The completion is called on the worker pool, not on queue_ or the caller's
// thread.
void RecordingWriter::finish(FinishCompletion completion) {
    accepting_.store(false, std::memory_order_relaxed);
    queue_.async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        const auto old = self->phase_;
        self->phase_ = Phase::finished;
        self->held_.clear();
        self->syncTimer_.reset();
        if (old == Phase::recording || old == Phase::failed) {
            for (auto& part : self->closing_)
                self->closePart(*part);
            self->closing_.clear();
            if (self->current_) {
                self->finishedSeconds_ += self->current_->videoEndFile.seconds();
                self->closePart(*self->current_);
                self->current_.reset();
            }
        }
        {
            std::lock_guard lock(self->statsLock_);
            self->stats_.isFinished = true;
            self->stats_.isRecording = false;
        }
        self->publishStats();
        auto urls = self->partURLs_;
        WorkerPool::shared().async([self, urls = std::move(urls), completion = std::move(completion)] {
            std::vector<std::filesystem::path> existing;
            std::optional<std::filesystem::path> gone;
            for (const auto& url : urls)
                if (RecordingFilename::fileExists(url))
                    existing.push_back(url);
                else if (!gone)
                    gone = url;
            std::optional<std::string> error;
            {
                std::lock_guard lock(self->statsLock_);
                // Written until the end and gone now: taken away underneath the writer, which is what to say.
                if (gone && !self->stats_.lastError) self->stats_.lastError = goneMessage(*gone);
                error = self->stats_.lastError;
            }
            if (error) self->log_.error("recording finished with error: " + *error);
            if (completion) completion(std::move(existing));
        });
    });
}

// Blocks until finish has gone through queue_ and the worker pool, so it must not be called from a
// block on queue_. The promise is shared because std::promise cannot be copied, while a callback
// may be.
std::vector<std::filesystem::path> RecordingWriter::finishAndWait() {
    auto promise = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
    auto future = promise->get_future();
    finish([promise](std::vector<std::filesystem::path> urls) { promise->set_value(std::move(urls)); });
    return future.get();
}

// MARK: timing

void RecordingWriter::videoPath(const PacketRef& packet) {
    if (!current_) return;
    if (!closing_.empty()) {
        for (auto& part : closing_) {
            // An audio track that has gone silent would keep the old part open forever; 3 seconds
            // past the cut its lanes are closed regardless.
            if ((packet->pts - part->audioCloseHost).seconds() > 3) {
                for (std::size_t k = 0; k < part->audioOpen.size(); ++k) {
                    if (!part->audioOpen[k]) continue;
                    part->audioOpen[k] = false;
                    closeInput(*part, static_cast<int>(k) + 1);
                }
            }
        }
        finalizeReadyParts();
    }
    auto& state = pauseState_;
    switch (state.kind) {
    case PauseState::Kind::running:
        if (packet->isKeyframe && !(packet->pts == current_->firstKeyHost) && splitRule(packet, false)) {
            const auto videoEnd = current_->videoEndFile + current_->videoBase;
            const double gap = (packet->pts - videoEnd).seconds();
            // A small gap stays at the head of the new part, so no time is lost between files:
            // video ending at 60.00 and a keyframe at 60.02 cut at 60.00, and the frame lands at
            // 0.02. With an overlap or a longer gap the cut is the keyframe itself.
            const auto cut = gap > 0 && gap <= 0.5 ? videoEnd : packet->pts;
            split(packet, cut, cut);
            return;
        }
        appendVideo(*current_, packet);
        return;
    case PauseState::Kind::paused:
        // Completes the reordering at the pause: a delta frame shown before one already written
        // still belongs to the picture so far.
        if (!packet->isKeyframe && packet->pts < state.anchor) appendVideo(*current_, packet);
        return;
    case PauseState::Kind::resuming: {
        if (!packet->isKeyframe) {
            if (packet->pts < state.anchor) appendVideo(*current_, packet);
            return;
        }
        auto held = [this] {
            auto h = std::move(held_);
            held_.clear();
            for (const auto& p : h)
                if (auto it = audioIndex_.find(p->track); it != audioIndex_.end()) audioPath(p, it->second);
        };
        if (splitRule(packet, true)) {
            // The new part starts at the resumed keyframe while the old one ends where the pause
            // began, so the paused stretch is in neither.
            split(packet, packet->pts, state.endHost);
            held();
            return;
        }
        auto& part = *current_;
        // Closes the pause in file time: with 10 seconds written and a keyframe at 125, the base
        // becomes 115 and the frame lands at 10.
        part.videoBase = packet->pts - part.videoEndFile;
        part.dropBeforeHost = packet->pts;
        for (std::size_t k = 0; k < part.audio.size(); ++k) {
            // Audio may have ended a little before or after the picture, so each lane picks up
            // from its own end instead of the video's base.
            if (!part.audio[k]) continue;
            part.audioMode[k] = {AudioMode::Kind::resync,
                                 part.audioEnd[k].isNumeric() ? part.audioEnd[k] : part.videoEndFile};
        }
        // Must come before held(): while the state is resuming, audioPath would put the packets
        // straight back into held_.
        state = {};
        appendVideo(part, packet);
        held();
        return;
    }
    }
}

// Maps a frame to file time and keeps decode times strictly rising; frames that cannot be fitted
// in are counted as dropped.
void RecordingWriter::appendVideo(Part& part, const PacketRef& packet) {
    if (packet->data.empty()) {
        ++dropped_;
        return;
    }
    if (packet->pts < part.dropBeforeHost) return;
    if (part.needsKeyframe) {
        if (!packet->isKeyframe) {
            ++dropped_;
            return;
        }
        part.needsKeyframe = false;
    }
    const auto pts = packet->pts - part.videoBase;
    auto dts = packet->dts - part.videoBase;
    // Moves a late decode time just past the previous one by 1/600 s: after 5.000, a frame with
    // dts 4.999 and pts 5.040 gets about 5.0017. If that would pass its own pts, or it lags by
    // half a second or more, the frame is dropped.
    if (part.lastDTSFile.isNumeric() && dts <= part.lastDTSFile) {
        const auto bumped = part.lastDTSFile + MediaTime::make(1, 600);
        if (bumped > pts || (part.lastDTSFile - dts).seconds() >= 0.5) {
            ++dropped_;
            part.needsKeyframe = !packet->isKeyframe;
            return;
        }
        dts = bumped;
    }
    MediaSample sample;
    sample.owner = packet;
    sample.data = packet->data.data();
    sample.size = packet->data.size();
    sample.pts = pts;
    sample.dts = dts;
    sample.duration = packet->duration;
    sample.isKeyframe = packet->isKeyframe;
    if (packet->isKeyframe) part.gopBytes = 0;
    // Updated before submit, which compares waiting audio with the new video end. The maximum is
    // needed because reordered frames do not arrive in display order.
    part.lastDTSFile = dts;
    part.maxPTSFile = part.maxPTSFile.isNumeric() ? maximum(part.maxPTSFile, pts) : pts;
    part.videoEndFile = maximum(part.videoEndFile, pts + packet->duration);
    submit(part, 0, sample);
}

// Routes audio by time: first to a part being closed, then to the current one according to the
// pause state. The last 32 packets per lane are kept for split to replay.
void RecordingWriter::audioPath(const PacketRef& packet, int lane) {
    auto& recent = recentAudio_[static_cast<std::size_t>(lane)];
    recent.push_back(packet);
    if (recent.size() > 32) recent.pop_front();
    const bool delivered = offerToClosingParts(packet, lane);
    finalizeReadyParts();
    // Finalising can fail the recording, which clears current_, so it is looked at only
    // afterwards.
    if (!current_ || !current_->audio[static_cast<std::size_t>(lane)]) return;
    auto& part = *current_;
    if (delivered) {
        // A packet lying across the cut is needed on both sides: the old part gets it, and a new
        // part whose lane has not settled yet trims it to its start.
        if (part.audioMode[static_cast<std::size_t>(lane)].kind == AudioMode::Kind::fresh)
            appendAudio(part, lane, packet);
        return;
    }
    switch (pauseState_.kind) {
    case PauseState::Kind::paused:
        if (packet->pts < pauseState_.endHost) appendAudio(part, lane, packet);
        return;
    case PauseState::Kind::running:
        appendAudio(part, lane, packet);
        return;
    case PauseState::Kind::resuming:
        if (packet->pts >= pauseState_.endHost) {
            // Whether this audio falls before or after the resumed picture is known only at the
            // next keyframe. The cap drops the oldest packets if that takes long.
            held_.push_back(packet);
            while (held_.size() > 2000)
                held_.pop_front();
            return;
        }
        appendAudio(part, lane, packet);
        return;
    }
}

void RecordingWriter::appendAudio(Part& part, int lane, const PacketRef& packet) {
    if (packet->data.empty()) {
        ++dropped_;
        return;
    }
    const auto k = static_cast<std::size_t>(lane);
    auto& mode = part.audioMode[k];
    switch (mode.kind) {
    case AudioMode::Kind::fresh: {
        const auto decision = audioStartTrim(*packet, part.startHost);
        if (decision.kind == AudioStartTrim::Kind::drop) return;
        // The packet crosses the part's start. The mode stays fresh, so the next packet is judged
        // again until one needs no trimming and fixes the lane's base.
        if (decision.kind == AudioStartTrim::Kind::trim) {
            const auto p = packet->pts - part.videoBase;
            if (part.audioEnd[k].isNumeric() && p < part.audioEnd[k]) return;
            auto sample = makeAudioSample(packet, p, packet->duration, decision.amount);
            part.audioEnd[k] = p + packet->duration;
            submit(part, lane + 1, sample);
            return;
        }
        part.audioBase[k] = part.videoBase;
        mode = {AudioMode::Kind::normal, {}};
        break;
    }
    // Joins the audio to where it stopped. With 20 ms packets and target 10.000, a packet at 9.995
    // is shifted to 10.000; one at 9.985 overlaps by more than half and is skipped; one at 10.030
    // is more than half a packet late and keeps its place, leaving a gap.
    case AudioMode::Kind::resync: {
        const auto target = mode.target;
        const auto p = packet->pts - part.videoBase;
        if (p + packet->duration <= target) return;
        const double g = (target - p).seconds();
        const double d = packet->duration.seconds();
        if (g > d / 2) return;
        part.audioBase[k] = g >= -d / 2 ? packet->pts - target : part.videoBase;
        mode = {AudioMode::Kind::normal, {}};
        break;
    }
    case AudioMode::Kind::normal:
        break;
    }
    const auto p = packet->pts - part.audioBase[k];
    // Refuses audio that overlaps what the lane already has, with 0.1 ms of tolerance for
    // rounding. This also stops doubles when a split on resume replays recentAudio_ and held_
    // delivers the same packets again.
    if (part.audioEnd[k].isNumeric() && (part.audioEnd[k] - p).seconds() > 0.0001) return;
    auto sample = makeAudioSample(packet, p, packet->duration);
    part.audioEnd[k] = p + packet->duration;
    submit(part, lane + 1, sample);
}

void RecordingWriter::submit(Part& part, int input, const MediaSample& sample) {
    auto index = part.input(input);
    if (!index || part.finishedInputs.contains(input)) return;
    // Audio also queues when earlier samples of its lane are still waiting, or it would overtake
    // them in the file.
    if (input > 0 && (sample.pts >= part.videoEndFile || !part.audioAhead[input].empty())) {
        part.audioAhead[input].push_back(sample);
        releaseAudioAhead(part, false);
        return;
    }
    write(part, *index, sample);
    if (input == 0) releaseAudioAhead(part, false);
}

// Writes held audio that the picture has reached. As soon as one lane runs a second past the
// video, the queues of all lanes are emptied, which bounds what is kept when the picture stops.
void RecordingWriter::releaseAudioAhead(Part& part, bool all) {
    bool farAhead = all;
    for (const auto& [input, held] : part.audioAhead)
        if (!held.empty() && (held.back().pts + held.back().duration - part.videoEndFile).seconds() >= 1)
            farAhead = true;
    for (auto& [input, held] : part.audioAhead) {
        auto index = part.input(input);
        while (!held.empty() && (farAhead || held.front().pts < part.videoEndFile)) {
            auto sample = std::move(held.front());
            held.pop_front();
            if (index && phase_ != Phase::failed) write(part, *index, sample);
        }
    }
}

// Counts payload bytes only, without the container's own data. A refused sample is just a drop
// unless the writer itself has failed, which ends the recording.
void RecordingWriter::write(Part& part, int index, const MediaSample& sample) {
    if (part.writer->append(index, sample)) {
        const auto size = static_cast<std::int64_t>(sample.size);
        part.bytes += size;
        part.gopBytes += size;
        bytes_ += size;
        return;
    }
    ++dropped_;
    if (part.writer->status() == MovieFileWriter::Status::failed) {
        const auto error = part.writer->error();
        fail(fmt::format("part {} writer failed: {}", part.number, error.empty() ? "unknown" : error));
    }
}

// MARK: splitting

bool RecordingWriter::splitRule(const PacketRef& packet, bool atResume) const {
    const auto& part = *current_;
    switch (config_.split.kind) {
    case SplitPolicy::Kind::seconds: {
        if (!(config_.split.seconds > 0)) return false;
        const double length =
            atResume ? part.videoEndFile.seconds() : (packet->pts - part.videoBase).seconds();
        return length >= config_.split.seconds - 0.0005;
    }
    case SplitPolicy::Kind::bytes:
        if (config_.split.bytes <= 0) return false;
        // Assumes the coming group is as large as the last one plus a quarter, to split before the
        // limit is passed: 90 MB written with a last group of 8 MB gives 90 + 8 + 2, which reaches
        // a limit of 100 MB.
        return part.bytes + part.gopBytes + part.gopBytes / 4 >= config_.split.bytes;
    case SplitPolicy::Kind::none:
        return false;
    }
    return false;
}

// Ends the current part's video and opens the next part with this keyframe. The old part usually
// stays in closing_ for audio that arrives after the picture; startHost and closeHost differ only
// when a pause lies between.
void RecordingWriter::split(const PacketRef& packet, MediaTime startHost, MediaTime closeHost) {
    if (!current_) return;
    auto old = current_;
    old->audioCloseHost = closeHost;
    closeInput(*old, 0);
    finishedSeconds_ += old->videoEndFile.seconds();
    if (pauseState_.kind == PauseState::Kind::resuming) {
        // After a pause, audio before the cut has had its chance to arrive, so the old part need
        // not wait.
        for (std::size_t k = 0; k < old->audioOpen.size(); ++k) {
            if (!old->audioOpen[k]) continue;
            old->audioOpen[k] = false;
            closeInput(*old, static_cast<int>(k) + 1);
        }
    }
    closing_.push_back(old);
    current_.reset();
    finalizeReadyParts();
    std::erase_if(held_, [&](const PacketRef& p) { return p->track == config_.videoTrack; });
    auto part = makePart(packet, startHost);
    if (!part) return;
    current_ = part;
    pauseState_ = {};
    appendVideo(*part, packet);
    // Audio can arrive ahead of the keyframe that opens its part. The replay recovers it, and
    // audioStartTrim sorts out what lies before the new start.
    for (std::size_t k = 0; k < part->audio.size(); ++k) {
        if (!part->audio[k]) continue;
        for (const auto& p : recentAudio_[k])
            appendAudio(*part, static_cast<int>(k), p);
    }
}

// Goes through the parts in the order they were split. With cuts at 60 and 120, a packet at 61
// closes its lane in the first part and is delivered to the second. This relies on a lane's
// packets arriving in time order.
bool RecordingWriter::offerToClosingParts(const PacketRef& packet, int lane) {
    const auto k = static_cast<std::size_t>(lane);
    bool delivered = false;
    for (auto& part : closing_) {
        if (!part->audioOpen[k]) continue;
        if (packet->pts < part->audioCloseHost) {
            appendAudio(*part, lane, packet);
            delivered = true;
            break;
        }
        part->audioOpen[k] = false;
        closeInput(*part, lane + 1);
    }
    return delivered;
}

// Only bookkeeping: submit refuses the input from now on, while the file itself is completed in
// closePart.
void RecordingWriter::closeInput(Part& part, int input) {
    if (part.finishedInputs.contains(input) || !part.input(input)) return;
    part.finishedInputs.insert(input);
}

void RecordingWriter::finalizeReadyParts() {
    // The ready parts leave closing_ before they are closed, because closePart can end in fail,
    // which walks and clears that same list.
    std::vector<std::shared_ptr<Part>> ready;
    std::erase_if(closing_, [&](const std::shared_ptr<Part>& part) {
        const bool open =
            std::any_of(part->audioOpen.begin(), part->audioOpen.end(), [](bool b) { return b; });
        if (!open) ready.push_back(part);
        return !open;
    });
    for (auto& part : ready)
        closePart(*part);
}

} // namespace divezuz
