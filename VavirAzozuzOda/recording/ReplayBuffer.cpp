/*
 * Holds recent encoded packets in one video ring and one ring per configured audio track, and
 * writes them out as a clip without re-encoding. Each enqueue adds a packet and its cost; video
 * packets also drive the trimming, which drops whole groups of pictures so that the held video
 * starts at a key frame, then drops audio older than that. To save, select copies the packet
 * references under the lock, and the file is then written from that copy while enqueue goes on.
 * Times stay on the session's clock in memory and are shifted to start at zero on the way into the
 * file.
 */
#include "VavirAzozuzOda/recording/ReplayBuffer.h"

#include "VavirAzozuzOda/recording/MovieFileWriter.h"
#include "VavirAzozuzOda/recording/PassthroughFeeder.h"
#include "VavirAzozuzOda/recording/RecordingFilename.h"

#include <algorithm>
#include <fmt/format.h>

namespace divezuz {

namespace {
constexpr std::int32_t replayNanos = 1'000'000'000;
}

std::string_view toString(ReplayBufferConfig::StartRule rule) {
    return rule == ReplayBufferConfig::StartRule::coverAtLeast ? "coverAtLeast" : "withinWindow";
}

// The inverse of toString. The match is exact, including case, and unknown text gives nothing
// instead of a default.
std::optional<ReplayBufferConfig::StartRule> replayStartRuleFromString(std::string_view text) {
    if (text == "coverAtLeast") return ReplayBufferConfig::StartRule::coverAtLeast;
    if (text == "withinWindow") return ReplayBufferConfig::StartRule::withinWindow;
    return std::nullopt;
}

ReplayBufferConfig::ReplayBufferConfig(TrackID videoTrack, std::vector<RecordedAudioTrack> audioTracks,
                                       double seconds, std::int64_t maxBytes, StartRule startRule)
    : videoTrack(std::move(videoTrack)), audioTracks(std::move(audioTracks)), seconds(seconds),
      maxBytes(maxBytes), startRule(startRule) {
    // The parameter of the same name has already been moved from, so this-> is needed to reach the
    // member.
    if (this->audioTracks.size() > 6) this->audioTracks.resize(6);
}

ReplayBuffer::ReplayBuffer(std::string id, ReplayBufferConfig config)
    : id_(std::move(id)), config_(std::move(config)) {
    for (std::size_t i = 0; i < config_.audioTracks.size(); ++i) {
        const auto& track = config_.audioTracks[i].id;
        // For a repeated track the first entry wins, and an audio entry that names the video track
        // is ignored. Their rings still exist below but stay empty, so ring numbers keep matching
        // positions in config_.audioTracks, which save relies on for titles.
        if (audioIndex_.contains(track) || track == config_.videoTrack) continue;
        audioIndex_[track] = i;
    }
    store_.audio.resize(config_.audioTracks.size());
}

// Used both when a packet is added and when it is dropped, so the running total returns to where
// it was. A packet with 1,000 bytes of data counts as 1,320.
std::int64_t ReplayBuffer::cost(const EncodedPacket& packet) {
    // The compressed bytes are held once (the file and the stream share them), plus the bookkeeping.
    return static_cast<std::int64_t>(packet.data.size()) + 320;
}

// Needs the lock held and at least two key frames. Key frame indices are absolute and do not shift
// when packets are popped: with key frames at 0, 60 and 120, packets 0 to 59 go, and 60 becomes
// both the ring's base and the first key frame.
void ReplayBuffer::dropOldestGOP() {
    auto& video = store_.video;
    const auto second = store_.keyframes[1];
    while (video.base() < second)
        store_.bytes -= cost(*video.popFront());
    store_.keyframes.erase(store_.keyframes.begin());
}

void ReplayBuffer::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    if (!packet || packet->data.empty()) return;
    const auto c = cost(*packet);
    if (packet->track == config_.videoTrack) {
        std::lock_guard lock(lock_);
        auto& video = store_.video;
        // Frames before the first key frame cannot be decoded on their own, so the ring starts
        // with a key frame, also after clear.
        if (video.empty() && !packet->isKeyframe) return;
        // This is the index the push below will give the packet, so it has to be computed first.
        if (packet->isKeyframe) store_.keyframes.push_back(video.base() + video.count());
        video.push(packet);
        store_.bytes += c;
        // The window is measured back from the end of the newest packet: with 30 seconds held and
        // a packet ending at 100 s, the cutoff is 70 s.
        const auto cutoff =
            packet->pts + packet->duration - MediaTime::makeWithSeconds(config_.seconds, replayNanos);
        // With key frames at 66, 68 and 72 s and a cutoff of 70 s, coverAtLeast drops the group at
        // 66 and keeps 68, since 72 does not reach back to the cutoff; withinWindow also drops 68
        // and starts at 72. Exceeding maxBytes drops groups even inside the window. The last group
        // stays whatever its size, so one very long group can exceed both limits.
        while (store_.keyframes.size() >= 2) {
            const auto& k0 = video.at(store_.keyframes[0]);
            const auto& k1 = video.at(store_.keyframes[1]);
            const bool old = config_.startRule == ReplayBufferConfig::StartRule::coverAtLeast
                                 ? k1->pts <= cutoff
                                 : k0->pts < cutoff;
            if (!old && store_.bytes <= config_.maxBytes) break;
            dropOldestGOP();
        }
        // Keeps a tenth of a second of audio before the first frame, so that a packet which begins
        // earlier but reaches into the video is still there for a clip to trim.
        const auto a = video.front()->pts - MediaTime::make(1, 10);
        for (auto& ring : store_.audio)
            while (!ring.empty() && ring.front()->pts < a)
                store_.bytes -= cost(*ring.popFront());
        return;
    }
    // Read without the lock, which is fine because the map is filled in the constructor and not
    // changed afterwards.
    auto it = audioIndex_.find(packet->track);
    if (it == audioIndex_.end()) return;
    std::lock_guard lock(lock_);
    auto& ring = store_.audio[it->second];
    ring.push(packet);
    store_.bytes += c;
    // Until video arrives there is no frame to trim against, so audio is limited by its own newest
    // time: the window plus 10 seconds, or 40 seconds for a 30-second window. Once video is held,
    // its packets do the trimming.
    if (store_.video.empty()) {
        const auto a = packet->pts - MediaTime::makeWithSeconds(config_.seconds + 10, replayNanos);
        while (!ring.empty() && ring.front()->pts < a)
            store_.bytes -= cost(*ring.popFront());
    }
}

ReplayBufferStats ReplayBuffer::stats() const {
    ReplayBufferStats s;
    {
        std::lock_guard lock(lock_);
        s.memoryBytes = store_.bytes;
        if (!store_.video.empty()) {
            const auto& newest = store_.video.back();
            // Spans from the first held frame to the end of the newest, so it can exceed the
            // configured seconds when the first group starts before the window.
            s.heldSeconds = (newest->pts + newest->duration - store_.video.front()->pts).seconds();
        }
        s.videoPackets = static_cast<int>(store_.video.count());
        for (const auto& ring : store_.audio)
            s.audioPackets += static_cast<int>(ring.count());
        s.keyframes = static_cast<int>(store_.keyframes.size());
    }
    s.savedClips = saves_.load();
    return s;
}

std::int64_t ReplayBuffer::memoryBytes() const {
    std::lock_guard lock(lock_);
    return store_.bytes;
}

// The rings, key frame indices and byte total must be reset together: an index left behind would
// point into a ring that no longer exists. The count of saved clips is kept.
void ReplayBuffer::clear() {
    std::lock_guard lock(lock_);
    store_.video = PacketRing();
    store_.keyframes.clear();
    store_.audio.assign(config_.audioTracks.size(), PacketRing());
    store_.bytes = 0;
}

// Chooses the clip's first key frame and copies references to the packets from there on, all under
// one lock so that video and audio belong to the same moment. Returns nothing while no video is
// held.
std::optional<ReplayBuffer::Selection> ReplayBuffer::select() const {
    std::lock_guard lock(lock_);
    const auto& video = store_.video;
    if (video.empty() || store_.keyframes.empty()) return std::nullopt;
    const auto& newest = video.back();
    const auto end = newest->pts + newest->duration;
    const auto cutoff = end - MediaTime::makeWithSeconds(config_.seconds, replayNanos);
    // Falls back to the oldest key frame when none lies at or before the cutoff, as happens while
    // less than a full window is held. Otherwise the loop ends on the newest one that does.
    std::size_t startIndex = store_.keyframes.front();
    if (config_.startRule == ReplayBufferConfig::StartRule::coverAtLeast) {
        for (auto k : store_.keyframes)
            if (video.at(k)->pts <= cutoff) startIndex = k;
    } else {
        // Falls back to the newest key frame when none lies inside the window; the clip then
        // starts before the cutoff and runs longer than configured.
        startIndex = store_.keyframes.back();
        for (auto k : store_.keyframes)
            if (video.at(k)->pts >= cutoff) {
                startIndex = k;
                break;
            }
    }
    Selection s;
    s.start = video.at(startIndex)->pts;
    for (auto i = startIndex; i < video.base() + video.count(); ++i)
        s.video.push_back(video.at(i));
    s.audio.resize(store_.audio.size());
    for (std::size_t t = 0; t < store_.audio.size(); ++t) {
        const auto& ring = store_.audio[t];
        for (auto i = ring.base(); i < ring.base() + ring.count(); ++i) {
            const auto& p = ring.at(i);
            // Leaves out audio that starts at or after the video's end and audio that
            // audioStartTrim rejects for the chosen start. Packets it would only shorten are kept
            // whole here and trimmed while writing.
            if (p->pts < end && audioStartTrim(*p, s.start).kind != AudioStartTrim::Kind::drop)
                s.audio[t].push_back(p);
        }
    }
    return s;
}

// Runs on the caller's thread and holds the lock only inside select. A failure at any step gives
// nothing, and once the file has been created, later failures remove it.
std::optional<std::filesystem::path> ReplayBuffer::save(const std::filesystem::path& folder,
                                                        const std::string& baseName) {
    auto selection = select();
    if (!selection) return std::nullopt;
    const auto& first = selection->video.front();
    // The first packet is the key frame the clip starts with; its format describes the video track
    // and decides the container, so without it no file is made.
    if (first->data.empty() || !first->video) return std::nullopt;
    const auto container = needsQuickTime(*first->video) ? RecordingContainer::mov : RecordingContainer::mp4;
    const auto ext = std::string(fileExtension(container));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto name = RecordingFilename::uniqueBaseName(baseName, folder, ext);
    if (!name) {
        log_.error("replay save: no free file name for “" + baseName + "” in " + folder.string());
        return std::nullopt;
    }
    const auto url = folder / (*name + "." + ext);
    MovieFileWriter::Options options;
    options.fastStart = true;
    auto created = MovieFileWriter::create(url, container, options);
    if (!created) {
        log_.error("replay save: " + created.error());
        return std::nullopt;
    }
    auto& writer = **created;
    const auto start = selection->start;
    MediaTime videoEnd = start;
    // Packets are in decode order, so with reordered frames the last one need not end latest; the
    // maximum finds the real end. A clip from 68 s whose latest frame ends at 100 s gets an
    // endTime of 32 s.
    for (const auto& p : selection->video)
        videoEnd = maximum(videoEnd, p->pts + p->duration);
    const auto endTime = videoEnd - start;

    std::vector<PassthroughFeeder::Lane> lanes;
    auto videoInput = writer.addVideo(*first->video);
    if (!videoInput) {
        std::filesystem::remove(url, ec);
        return std::nullopt;
    }
    {
        auto packets = std::make_shared<std::vector<PacketRing::Ref>>(selection->video);
        // The position and last decode time are shared pointers so that copies of the lane's
        // function advance the same state instead of starting over.
        auto position = std::make_shared<std::size_t>(0);
        auto lastDecode = std::make_shared<MediaTime>(MediaTime::invalid());
        lanes.push_back({*videoInput, [packets, position, lastDecode, start]() -> std::optional<MediaSample> {
                             while (*position < packets->size()) {
                                 const auto& p = (*packets)[(*position)++];
                                 // A frame can follow the key frame in decode order yet be shown
                                 // before it. It would land at a negative time and may depend on
                                 // frames that are not in the clip, so it is left out.
                                 if (p->pts < start || p->data.empty()) continue;
                                 const auto decode = p->dts - start;
                                 // Decode times within the track must strictly increase, so a
                                 // packet that repeats or steps back is skipped. The first value
                                 // may be negative: a key frame shown at 68.0 s and decoded at
                                 // 67.9 s gets -0.1 s.
                                 if (lastDecode->isNumeric() && decode <= *lastDecode) continue;
                                 *lastDecode = decode;
                                 MediaSample s;
                                 s.owner = p;
                                 s.data = p->data.data();
                                 s.size = p->data.size();
                                 s.pts = p->pts - start;
                                 s.dts = decode;
                                 s.duration = p->duration;
                                 s.isKeyframe = p->isKeyframe;
                                 return s;
                             }
                             return std::nullopt;
                         }});
    }
    for (std::size_t t = 0; t < selection->audio.size(); ++t) {
        const auto& list = selection->audio[t];
        if (list.empty() || list.front()->data.empty() || !list.front()->audio) continue;
        auto input = writer.addAudio(*list.front()->audio, config_.audioTracks[t].title);
        // Unlike video, an audio track that cannot be added is left out and the clip is still
        // saved.
        if (!input) continue;
        auto packets = std::make_shared<std::vector<PacketRing::Ref>>(list);
        auto position = std::make_shared<std::size_t>(0);
        auto expected = std::make_shared<MediaTime>(MediaTime::invalid());
        lanes.push_back(
            {*input, [packets, position, expected, start, endTime]() -> std::optional<MediaSample> {
                 while (*position < packets->size()) {
                     const auto& p = (*packets)[(*position)++];
                     if (p->data.empty()) continue;
                     const auto decision = audioStartTrim(*p, start);
                     if (decision.kind == AudioStartTrim::Kind::drop) continue;
                     const auto pts = p->pts - start;
                     // The clip ends with its video; audio past that is not heard.
                     if (pts >= endTime) return std::nullopt;
                     // Skips a packet that begins more than 0.1 ms before the previous one ended,
                     // so the same stretch is not written twice: if 1.020 s is expected, one at
                     // 1.000 s is dropped, while rounding differences of a few microseconds pass.
                     // Gaps pass unchanged.
                     if (expected->isNumeric() && (*expected - pts).seconds() > 0.0001) continue;
                     *expected = pts + p->duration;
                     // A packet that straddles the start keeps its full time and duration, so its
                     // pts can be negative; the trim amount is handed over separately.
                     return makeAudioSample(p, pts, p->duration,
                                            decision.kind == AudioStartTrim::Kind::trim
                                                ? std::optional(decision.amount)
                                                : std::nullopt);
                 }
                 return std::nullopt;
             }});
    }
    if (!writer.startWriting()) {
        log_.error("replay save: cannot start writing: " + (writer.error().empty() ? "?" : writer.error()));
        std::filesystem::remove(url, ec);
        return std::nullopt;
    }
    const auto status = PassthroughFeeder::run(writer, std::move(lanes), "replay.save", endTime);
    if (status != MovieFileWriter::Status::completed) {
        log_.error("replay save failed: " +
                   (writer.error().empty() ? "status " + std::string(toString(status)) : writer.error()));
        std::filesystem::remove(url, ec);
        return std::nullopt;
    }
    // Counted only after the writer reports completion, so savedClips excludes failed attempts.
    saves_.fetch_add(1);
    return url;
}

} // namespace divezuz
