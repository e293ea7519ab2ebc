/*
 * Shares encoders between users by profile signature: acquiring a signature that is already
 * running adds a user, otherwise a numbered encoder is created. Audio is fed by the pump as soon
 * as it is acquired; video gets frames only after registerHandlers has hooked it to the
 * compositor. When its last user leaves, a video encode is unhooked and queued for a flush on the
 * worker pool, and finishReleased waits for those flushes. Detach cuts the ties to compositor and
 * mixer before the engine goes away, and later acquires fail.
 */
#include "VavirAzozuzOda/session/EncoderSlots.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <atomic>

namespace divezuz {

namespace {

/// Numbers every new encode (and recording or replay start) of the process.
std::atomic<int> encodeCounter{0};

// Different users may share a label; the set keeps one of each and returns them sorted.
std::vector<std::string> labels(const std::set<std::string>& users) {
    std::set<std::string> distinct;
    for (const auto& u : users)
        distinct.insert(userLabel(u));
    return {distinct.begin(), distinct.end()};
}

} // namespace

std::shared_ptr<EncoderSlots> EncoderSlots::make(SessionEngine engine, std::string sessionID, CanvasID canvas,
                                                 CanvasConfig canvasConfig) {
    return std::shared_ptr<EncoderSlots>(
        new EncoderSlots(engine, std::move(sessionID), canvas, canvasConfig));
}

EncoderSlots::EncoderSlots(SessionEngine engine, std::string sessionID, CanvasID canvas,
                           CanvasConfig canvasConfig)
    : engine_(engine), sessionID_(std::move(sessionID)), canvas_(canvas), canvasConfig_(canvasConfig),
      pump_(AudioEncodePump::make()) {}

// fetch_add returns the old value, so the first number is 1. The counter is atomic, so no lock is
// needed across sessions.
int EncoderSlots::nextNumber() {
    return encodeCounter.fetch_add(1) + 1;
}

// The session ID keeps two sessions that encode the same signature from sharing a handler id.
std::string EncoderSlots::handlerID(const std::string& signature) const {
    return "enc-" + signature + "-" + sessionID_;
}

// Callers must go on with the returned profile, because its id is that of the running encode: if
// the first user got E7, the next user of that signature gets E7 too, whatever id it passed in.
std::expected<EncodingProfile, EncoderError> EncoderSlots::acquireVideo(const EncodingProfile& profile,
                                                                        const std::string& user) {
    LockGuard lock(lock_);
    // Creating an encode reaches into the engine, which may be gone once the slots are detached.
    if (detached_) return std::unexpected(EncoderError::createFailed(-1));
    const auto key = profile.signature();
    if (auto it = video_.find(key); it != video_.end()) {
        it->second.users.insert(user);
        return it->second.profile;
    }
    // The first video encode sets the session's canvas to the size and rate its settings ask for.
    if (video_.empty() && engine_.compositor.canvas(canvas_) != canvasConfig_)
        engine_.compositor.setCanvas(canvas_, canvasConfig_);
    EncodingProfile encode = profile;
    encode.id = "E" + std::to_string(nextNumber());
    const auto factory = makeVideoEncoder_;
    auto create = [&](bool requireHardware) -> std::expected<std::shared_ptr<VideoEncoder>, EncoderError> {
        if (factory) return factory(encode, requireHardware);
        auto made = VideoEncoder::create(encode, requireHardware);
        if (!made) return std::unexpected(made.error());
        return std::shared_ptr<VideoEncoder>(std::move(*made));
    };
    // Hardware is demanded first. Only ProRes 422 gets a second try without that demand; for other
    // codecs the first error is returned.
    auto encoder = create(true);
    if (!encoder && encode.codec == VideoCodec::prores422) encoder = create(false);
    if (!encoder) return std::unexpected(encoder.error());

    // The slots own the encoder and the encoder owns this callback, so a strong pointer here would
    // be a cycle that keeps both alive.
    std::weak_ptr<EncoderSlots> weak = weak_from_this();
    // The encode may outlive the engine (a flush still running when the engine goes away): it holds
    // the fan-out's list, not the fan-out.
    auto fanout = engine_.fanout.publisher();
    const std::string encodeID = encode.id;
    (*encoder)->setOnPacket([weak, fanout, encodeID](std::shared_ptr<const EncodedPacket> packet) {
        // Only the byte record needs the slots. A packet flushed after they are gone is still
        // published.
        if (auto self = weak.lock()) {
            LockGuard bytesLock(self->encoderBytesLock_);
            self->encoderBytes_[encodeID].emplace_back(HostClock::now(),
                                                       static_cast<std::int64_t>(packet->data.size()));
        }
        // Outside the bytes lock, so that slow subscribers do not hold up stats.
        fanout.publish(packet);
    });
    // Stored only once the encoder exists, so a failed creation leaves no slot. `active` starts
    // false, which makes the next registerHandlers pick it up.
    video_[key] = VideoSlot{*encoder, encode, {user}, false};
    return encode;
}

std::expected<AudioTrackProfile, EncoderError> EncoderSlots::acquireAudio(const AudioTrackProfile& profile,
                                                                          const std::string& user) {
    LockGuard lock(lock_);
    if (detached_) return std::unexpected(EncoderError::createFailed(-1));
    const auto key = profile.signature();
    if (auto it = audio_.find(key); it != audio_.end()) {
        it->second.users.insert(user);
        return it->second.profile;
    }
    AudioTrackProfile encode = profile;
    // Uses the same counter as video: mix track 2 with number 9 gives "A2-9".
    encode.id = "A" + std::to_string(encode.mixTrack) + "-" + std::to_string(nextNumber());
    std::expected<std::shared_ptr<AACEncoder>, EncoderError> encoder;
    if (makeAudioEncoder_) {
        encoder = makeAudioEncoder_(encode);
    } else {
        auto made = AACEncoder::create(encode, 48000);
        if (made)
            encoder = std::shared_ptr<AACEncoder>(std::move(*made));
        else
            encoder = std::unexpected(made.error());
    }
    if (!encoder) return std::unexpected(encoder.error());
    (*encoder)->setOnPacket([fanout = engine_.fanout.publisher()](
                                std::shared_ptr<const EncodedPacket> packet) { fanout.publish(packet); });
    // From the ring's current end: the encode starts with what is mixed from now on.
    auto reader = std::make_shared<AudioTrackReader>(engine_.mixer.trackRing(encode.mixTrack));
    // The pump entry has the same key as the slot; the release paths rely on that to take it out.
    audio_[key] = AudioSlot{*encoder, encode, reader, {user}};
    pump_->add(key, *encoder, reader);
    return encode;
}

// Goes through every canvas, so the session's own is on program while a video encode exists and
// the others are off. Callers change video_ first, as the answer depends on whether it is empty.
void EncoderSlots::updateProgramCanvases() {
    if (detached_) return;
    const bool any = !video_.empty();
    for (auto c : allCanvasIDs)
        engine_.compositor.setProgram(c, any && c == canvas_);
}

// Can be called again after each acquire: slots that already have a handler are skipped.
void EncoderSlots::registerHandlers() {
    LockGuard lock(lock_);
    if (detached_) return;
    updateProgramCanvases();
    for (auto& [key, slot] : video_) {
        if (slot.active) continue;
        slot.active = true;
        // Without a configured canvas the profile's own width and rate are used, which makes the
        // stride 1.
        const auto configured = engine_.compositor.canvas(slot.profile.canvas);
        const int canvasFPS = configured ? configured->fps : slot.profile.fps;
        const int width = configured ? configured->width : slot.profile.width;
        const int fps = slot.profile.fps;
        // Rates below 1 cannot come from the settings; should one slip through, every frame is encoded.
        std::int64_t stride = 1;
        // Frames are skipped only when the rates divide evenly. A 60 fps canvas with a 30 fps
        // encode gives stride 2; with 24 fps, 60 % 24 is 12, so the stride stays 1 and every frame
        // is passed on.
        if (fps >= 1 && canvasFPS > fps && canvasFPS % fps == 0) stride = canvasFPS / fps;
        std::weak_ptr<EncoderSlots> weak = weak_from_this();
        auto encoder = slot.encoder;
        const auto canvas = slot.profile.canvas;
        const auto encodeID = slot.profile.id;
        // Everything the handler needs is captured by value, so it can run on the render thread
        // without reading the slot. It holds the encoder itself but the slots only weakly.
        engine_.compositor.addHandler(handlerID(key), [weak, encoder, canvas, width, stride, encodeID](
                                                          CanvasID frameCanvas, const PixelBufferRef& buffer,
                                                          MediaTime pts, std::int64_t index) {
            // Runs on the canvas's render thread: no slots lock, one short counter section.
            auto self = weak.lock();
            if (!self || encoder->isClosed()) return;
            // The width is the one the canvas had at registration; once the canvas is resized to
            // another width, its frames are dropped here.
            if (frameCanvas != canvas || !buffer || buffer->width() != width) return;
            if (stride >= 2 && index % stride != 0) return;
            std::int64_t base;
            {
                LockGuard counters(self->frameCountersLock_);
                // try_emplace stores the first index seen and leaves it alone afterwards, so each
                // encode counts its frames from 0. That index has passed the stride check, so the
                // division below is exact: base 120, index 126 and stride 2 give frame 3.
                base = self->frameCounters_.try_emplace(encodeID, index).first->second;
            }
            auto frame = VideoFrame::from(buffer);
            if (!frame) return;
            encoder->encodeAsync(std::move(*frame), pts, (index - base) / stride);
        });
    }
}

// With a user, the encode stops only when nobody else holds it; without one it stops whoever does.
// An unknown signature is ignored.
void EncoderSlots::releaseVideo(const std::string& signature, const std::optional<std::string>& user) {
    LockGuard lock(lock_);
    auto it = video_.find(signature);
    if (it == video_.end()) return;
    if (user) it->second.users.erase(*user);
    if (user && !it->second.users.empty()) return;
    // Taken out before the erase because the encoder and id are needed below, while
    // updateProgramCanvases and the empty check must no longer count this slot.
    auto slot = std::move(it->second);
    video_.erase(it);
    // After detach the handler is already out and the compositor may be gone.
    if (!detached_) engine_.compositor.removeHandler(handlerID(signature));
    {
        LockGuard counters(frameCountersLock_);
        frameCounters_.erase(slot.profile.id);
    }
    updateProgramCanvases();
    // Off air nothing draws the canvas's full-size frames, and their pool keeps as many as were ever out
    // at once: the encodes' backlogs and the previews' frames when the machine fell behind. Setting the
    // canvas again gives it a fresh pool, and the old frames go as they come back.
    if (video_.empty() && !detached_)
        if (auto config = engine_.compositor.canvas(canvas_)) engine_.compositor.setCanvas(canvas_, *config);
    // Must come before retire, since a worker may start the flush at once.
    slot.encoder->stopAccepting();
    retire(slot.encoder);
}

void EncoderSlots::retire(std::shared_ptr<VideoEncoder> encoder) {
    {
        LockGuard lock(retiring_->lock);
        // Guarded by the retiring list's own lock, so a drain never needs the slots lock.
        retiring_->waiting.push_back(std::move(encoder));
    }
    // Frames still inside the encoder are emitted (and published) off the caller's thread.
    WorkerPool::shared().async([retiring = retiring_] { retiring->drain(); });
}

void EncoderSlots::Retiring::drain() {
    UniqueLock guard(lock);
    while (!waiting.empty()) {
        auto encoder = std::move(waiting.front());
        waiting.pop_front();
        // Counted before the lock is dropped; otherwise finish could see an empty queue while this
        // encode is still being flushed.
        ++flushing;
        guard.unlock();
        encoder->flush();
        encoder->invalidate();
        // Possibly the last reference, so the encoder is let go while the lock is free.
        encoder.reset();
        guard.lock();
        --flushing;
    }
    // Several threads may drain at once. The queue is empty here, and whichever thread ends last
    // finds the count at 0 and wakes the waiters.
    if (flushing == 0) idle.notify_all();
}

// Draining first lets the caller flush queued encodes itself instead of waiting for a free worker.
void EncoderSlots::Retiring::finish() {
    drain();
    UniqueLock guard(lock);
    // Only flushes another thread is running are waited for, never queued work: no deadlock on the pool.
    guard.wait(idle, [this] {
        lock.assertHeld(); // the wait calls us with the lock held again
        return flushing == 0 && waiting.empty();
    });
}

// The slots themselves stay, so their users can still be released afterwards. A second call does
// nothing.
void EncoderSlots::detach() {
    {
        LockGuard lock(lock_);
        if (detached_) return;
        for (auto& [key, slot] : video_) {
            if (slot.active) engine_.compositor.removeHandler(handlerID(key));
            slot.active = false;
        }
        for (auto c : allCanvasIDs)
            engine_.compositor.setProgram(c, false);
        for (const auto& [key, slot] : audio_)
            pump_->remove(key);
        // Set under the same lock hold as the removals, so no acquire or registerHandlers can hook
        // something up in between.
        detached_ = true;
    }
    // A tick that took its readers before they were removed still reads the mixer's rings.
    pump_->queue().sync([] {});
}

// Does not take the slots lock, so a long flush does not block acquires and releases.
void EncoderSlots::finishReleased() {
    retiring_->finish();
}

void EncoderSlots::releaseUser(const std::string& user) {
    LockGuard lock(lock_);
    // Keys are collected first because releaseVideo erases from video_, which would break an
    // iteration over it.
    std::vector<std::string> keys;
    for (const auto& [key, slot] : video_)
        if (slot.users.contains(user)) keys.push_back(key);
    for (const auto& key : keys)
        releaseVideo(key, user);
    for (auto it = audio_.begin(); it != audio_.end();) {
        // The erase count is 0 for a user that does not hold the slot, so such slots are left
        // alone. Audio has no retiring step: the entry leaves the pump and the slot is dropped.
        if (it->second.users.erase(user) && it->second.users.empty()) {
            pump_->remove(it->first);
            it = audio_.erase(it);
        } else {
            ++it;
        }
    }
}

// Passing no user stops each video encode regardless of its holders.
void EncoderSlots::releaseAll() {
    LockGuard lock(lock_);
    std::vector<std::string> keys;
    for (const auto& [key, slot] : video_)
        keys.push_back(key);
    for (const auto& key : keys)
        releaseVideo(key, std::nullopt);
    for (const auto& [key, slot] : audio_)
        pump_->remove(key);
    audio_.clear();
}

// Encodes keep running, since slots are keyed by signature and not by user. If `to` already holds
// a slot, the two holds become one.
void EncoderSlots::renameUser(const std::string& from, const std::string& to) {
    LockGuard lock(lock_);
    for (auto& [key, slot] : video_)
        if (slot.users.erase(from)) slot.users.insert(to);
    for (auto& [key, slot] : audio_)
        if (slot.users.erase(from)) slot.users.insert(to);
}

// Compares encode ids, not signatures: a profile released and acquired again has a new number, so
// the old track counts as ended.
bool EncoderSlots::isEncoding(const TrackID& track) const {
    LockGuard lock(lock_);
    if (track.kind == TrackID::Kind::video)
        return std::any_of(video_.begin(), video_.end(),
                           [&](const auto& entry) { return entry.second.profile.id == track.id; });
    return std::any_of(audio_.begin(), audio_.end(),
                       [&](const auto& entry) { return entry.second.profile.id == track.id; });
}

bool EncoderSlots::hasVideo() const {
    LockGuard lock(lock_);
    return !video_.empty();
}

// The map is a snapshot, but its pointers lead to the live encoders and keep them alive as long as
// the copy exists.
std::map<std::string, EncoderSlots::VideoSlot> EncoderSlots::video() const {
    LockGuard lock(lock_);
    return video_;
}

std::map<std::string, EncoderSlots::AudioSlot> EncoderSlots::audio() const {
    LockGuard lock(lock_);
    return audio_;
}

// Only the copying is done under the slots lock; querying the encoders afterwards does not hold up
// other callers.
std::vector<EncoderStats> EncoderSlots::stats() const {
    std::vector<VideoSlot> slots;
    {
        LockGuard lock(lock_);
        for (const auto& [key, slot] : video_)
            slots.push_back(slot);
    }
    const auto now = HostClock::now();
    const auto window = HostClock::ticks(2);
    std::vector<EncoderStats> all;
    for (const auto& slot : slots) {
        const auto counters = slot.encoder->counters();
        EncoderStats s;
        s.id = slot.profile.id;
        s.summary = slot.profile.summary();
        s.framesIn = counters.framesIn;
        s.framesOut = counters.framesOut;
        s.keyframes = counters.keyframesOut;
        s.errors = counters.errors;
        s.droppedBeforeEncode = counters.droppedBeforeEncode;
        s.maxSubmitMs = counters.maxSubmitMs;
        {
            LockGuard bytesLock(encoderBytesLock_);
            auto& samples = encoderBytes_[s.id];
            // Old samples are pruned here, when stats are read. The stored times are unsigned, so
            // without the `now > window` test an early subtraction would wrap to a huge value and
            // drop every sample.
            std::erase_if(samples,
                          [&](const auto& sample) { return now > window && sample.first < now - window; });
            std::int64_t bytes = 0;
            for (const auto& sample : samples)
                bytes += sample.second;
            // Converts the bytes of a two-second window to kilobits per second: 1,500,000 bytes ×
            // 8 / 1000 × 0.5 = 6000.
            s.outputKbps = static_cast<double>(bytes) * 8 / 1000 * 0.5;
            // There is one sample per packet, so 120 samples in the window read as 60 fps. Both
            // rates read low until an encode has run for the full window.
            s.fps = static_cast<double>(samples.size()) * 0.5;
        }
        s.users = labels(slot.users);
        s.queueDepth = slot.encoder->queueDepth();
        all.push_back(std::move(s));
    }
    // Ids are compared as text, so "E10" sorts before "E2".
    std::stable_sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.id < r.id; });
    return all;
}

// Holds the lock throughout, as it reads only the slots and never calls an encoder.
std::vector<EncoderSlots::AudioEncode> EncoderSlots::audioEncodes() const {
    LockGuard lock(lock_);
    std::vector<AudioEncode> all;
    for (const auto& [key, slot] : audio_)
        all.push_back({slot.profile, labels(slot.users)});
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& l, const auto& r) { return l.profile.id < r.profile.id; });
    return all;
}

// Affects only encodes created later; running ones keep their encoder. An empty function brings
// back the built-in creation.
void EncoderSlots::setVideoEncoderFactory(VideoEncoderFactory factory) {
    LockGuard lock(lock_);
    makeVideoEncoder_ = std::move(factory);
}

void EncoderSlots::setAudioEncoderFactory(AudioEncoderFactory factory) {
    LockGuard lock(lock_);
    makeAudioEncoder_ = std::move(factory);
}

} // namespace divezuz
