/*
 * Moves encoded packets from any thread onto one serial queue, where they wait until a file can be
 * started and are then written as they come. Starting needs a video key frame and a later audio
 * packet, because both inputs are created from the formats those packets carry. The writer, the
 * waiting packets and the start and finish flags are used only on the queue and need no lock. The
 * counters and the error text are also read from outside, so they have one.
 */
#include "VavirAzozuzOda/recording/RecordingOutput.h"

#include <algorithm>

namespace divezuz {

std::shared_ptr<RecordingOutput> RecordingOutput::make(std::string id, std::filesystem::path url,
                                                       TrackID videoTrack, TrackID audioTrack) {
    // The constructor is private, which rules out `make_shared`; the object must be owned by a
    // shared pointer because queued work calls `shared_from_this`.
    return std::shared_ptr<RecordingOutput>(
        new RecordingOutput(std::move(id), std::move(url), std::move(videoTrack), std::move(audioTrack)));
}

RecordingOutput::RecordingOutput(std::string id, std::filesystem::path url, TrackID videoTrack,
                                 TrackID audioTrack)
    : id_(std::move(id)), url_(std::move(url)), videoTrack_(std::move(videoTrack)),
      audioTrack_(std::move(audioTrack)), queue_("recording." + id_, QueuePriority::Default) {}

void RecordingOutput::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    if (!packet || packet->data.empty()) return;
    // Filters on the calling thread, which needs no lock because both track names are constant.
    if (!(packet->track == videoTrack_) && !(packet->track == audioTrack_)) return;
    // The captured pointer keeps the recorder alive until the packet has been handled.
    queue_.async([self = shared_from_this(), packet] { self->handle(packet); });
}

void RecordingOutput::handle(const PacketRef& packet) {
    if (finished_) return;
    if (writer_) {
        append(packet);
        return;
    }
    pending_.push_back(packet);
    tryStart();
    // While no start is possible the oldest packets go first, so at most 600 wait. If that drops
    // the key frame, the start waits for a later one.
    if (!started_ && !finished_)
        while (pending_.size() > maxPending)
            pending_.pop_front();
}

void RecordingOutput::failStart(std::string message) {
    std::lock_guard lock(lock_);
    error_ = std::move(message);
    finished_ = true;
}

void RecordingOutput::tryStart() {
    auto key = std::find_if(pending_.begin(), pending_.end(),
                            [](const PacketRef& p) { return p->isVideo() && p->isKeyframe; });
    if (key == pending_.end()) return;
    // Searching from the earliest key frame is enough: audio that follows any later key frame
    // follows this one too.
    auto audio = std::find_if(key, pending_.end(), [](const PacketRef& p) { return !p->isVideo(); });
    if (audio == pending_.end() || !(*key)->video || !(*audio)->audio) return;
    std::error_code ec;
    // Clears a file left at the same path; a failure is ignored here and left for the writer's
    // creation to report.
    std::filesystem::remove(url_, ec);
    MovieFileWriter::Options options;
    options.fragmentSeconds = 2;
    auto created = MovieFileWriter::create(url_, RecordingContainer::mp4, options);
    if (!created) return failStart(created.error());
    auto writer = std::move(*created);
    videoInput_ = writer->addVideo(*(*key)->video);
    audioInput_ = writer->addAudio(*(*audio)->audio, "");
    if (!videoInput_ || !audioInput_) return failStart("cannot add inputs");
    if (!writer->startWriting()) return failStart(writer->error());
    // The writer becomes a member only once it is running, so a failed start discards it and
    // `handle` never appends to a half-built file.
    writer_ = std::move(writer);
    started_ = true;
    firstPTS_ = (*key)->pts;
    // Packets before the key frame are left out, since the video cannot be decoded without it.
    std::deque<PacketRef> taken(key, pending_.end());
    pending_.clear();
    for (const auto& p : taken)
        if (p->isVideo() || p->pts >= firstPTS_) append(p);
}

void RecordingOutput::append(const PacketRef& packet) {
    // Packets shown before the first key frame are skipped without counting as dropped, as they
    // would get negative times.
    if (firstPTS_.isNumeric() && packet->pts < firstPTS_) return;
    const auto input = packet->isVideo() ? videoInput_ : audioInput_;
    if (!input) return;
    MediaSample s;
    // The sample only points into the packet's bytes; `owner` holds the packet so they stay valid.
    s.owner = packet;
    s.data = packet->data.data();
    s.size = packet->data.size();
    // Both times move by the key frame's presentation time. If it has pts 10.0 s and dts 9.9 s, it
    // is written at 0 and -0.1 s.
    s.pts = packet->pts - firstPTS_;
    s.dts = packet->dts - firstPTS_;
    s.duration = packet->duration;
    s.isKeyframe = packet->isKeyframe;
    const bool ok = writer_->append(*input, s);
    std::lock_guard lock(lock_);
    if (!ok)
        ++written_.dropped;
    else if (packet->isVideo())
        ++written_.video;
    else
        ++written_.audio;
}

void RecordingOutput::finish(std::function<void(std::optional<std::filesystem::path>)> completion) {
    queue_.async([self = shared_from_this(), completion = std::move(completion)] {
        // Only the first call on a running file can deliver the path; later calls, and those after
        // a failed start, get nothing.
        if (self->writer_ && self->started_ && !self->finished_) {
            self->finished_ = true;
            const bool ok = self->writer_->finishWriting();
            if (completion) completion(ok ? std::optional(self->url_) : std::nullopt);
            return;
        }
        self->finished_ = true;
        if (completion) completion(std::nullopt);
    });
}

std::optional<std::string> RecordingOutput::error() const {
    std::lock_guard lock(lock_);
    return error_;
}

RecordingOutput::Written RecordingOutput::written() const {
    std::lock_guard lock(lock_);
    return written_;
}

std::size_t RecordingOutput::pendingCount() {
    std::size_t n = 0;
    // Runs on the queue because the waiting packets have no lock of their own.
    queue_.sync([&] { n = pending_.size(); });
    return n;
}

} // namespace divezuz
