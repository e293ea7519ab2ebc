// The session's shared encodes: slots keyed by profile signature, frame routing from the compositor
// into the video encoders, and the AAC encodes on the mixer's track rings.
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "platform/hostclock/HostClock.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "platform/dispatch/WorkerPool.h"

#include <atomic>

namespace divezuz {

namespace {

/// Numbers every new encode (and recording or replay start) of the process.
std::atomic<int> encodeCounter{0};

} // namespace

int StreamSession::nextEncodeNumber() {
    return encodeCounter.fetch_add(1) + 1;
}

std::string StreamSession::handlerID(const std::string& signature) const {
    return "enc-" + signature + "-" + id_;
}

std::expected<EncodingProfile, EncoderError> StreamSession::acquireVideoSlot(const EncodingProfile& profile,
                                                                             const std::string& user) {
    std::lock_guard lock(lock_);
    const auto key = profile.signature();
    if (auto it = video_.find(key); it != video_.end()) {
        it->second.users.insert(user);
        return it->second.profile;
    }
    if (video_.empty()) configureSessionCanvas();
    EncodingProfile encode = profile;
    encode.id = "E" + std::to_string(nextEncodeNumber());
    auto create = [&](bool requireHardware) -> std::expected<std::shared_ptr<VideoEncoder>, EncoderError> {
        if (makeVideoEncoder_) return makeVideoEncoder_(encode, requireHardware);
        auto made = VideoEncoder::create(encode, requireHardware);
        if (!made) return std::unexpected(made.error());
        return std::shared_ptr<VideoEncoder>(std::move(*made));
    };
    auto encoder = create(true);
    if (!encoder && encode.codec == VideoCodec::prores422) encoder = create(false);
    if (!encoder) return std::unexpected(encoder.error());

    std::weak_ptr<StreamSession> weak = weak_from_this();
    PacketFanout* fanout = &engine_.fanout;
    const std::string encodeID = encode.id;
    (*encoder)->setOnPacket([weak, fanout, encodeID](std::shared_ptr<const EncodedPacket> packet) {
        if (auto self = weak.lock()) {
            std::lock_guard bytesLock(self->encoderBytesLock_);
            self->encoderBytes_[encodeID].emplace_back(HostClock::now(),
                                                       static_cast<std::int64_t>(packet->data.size()));
        }
        fanout->publish(packet);
    });
    video_[key] = VideoSlot{*encoder, encode, {user}, false};
    return encode;
}

std::expected<AudioTrackProfile, EncoderError>
StreamSession::acquireAudioSlot(const AudioTrackProfile& profile, const std::string& user) {
    std::lock_guard lock(lock_);
    const auto key = profile.signature();
    if (auto it = audio_.find(key); it != audio_.end()) {
        it->second.users.insert(user);
        return it->second.profile;
    }
    AudioTrackProfile encode = profile;
    encode.id = "A" + std::to_string(encode.mixTrack) + "-" + std::to_string(nextEncodeNumber());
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
    PacketFanout* fanout = &engine_.fanout;
    (*encoder)->setOnPacket(
        [fanout](std::shared_ptr<const EncodedPacket> packet) { fanout->publish(packet); });
    // From the ring's current end: the encode starts with what is mixed from now on.
    auto reader = std::make_shared<AudioTrackReader>(engine_.mixer.trackRing(encode.mixTrack));
    audio_[key] = AudioSlot{*encoder, encode, reader, {user}};
    pump_->add(key, *encoder, reader);
    return encode;
}

void StreamSession::configureSessionCanvas() {
    const auto& wanted = settings_.canvas(canvas_);
    const CanvasConfig config{wanted.width, wanted.height, wanted.fps};
    if (engine_.compositor.canvas(canvas_) == config) return;
    engine_.compositor.setCanvas(canvas_, config);
}

void StreamSession::updateProgramCanvases() {
    const bool any = !video_.empty();
    for (auto c : allCanvasIDs)
        engine_.compositor.setProgram(c, any && c == canvas_);
}

void StreamSession::registerEncoderHandlers() {
    std::lock_guard lock(lock_);
    updateProgramCanvases();
    for (auto& [key, slot] : video_) {
        if (slot.active) continue;
        slot.active = true;
        const auto configured = engine_.compositor.canvas(slot.profile.canvas);
        const int canvasFPS = configured ? configured->fps : slot.profile.fps;
        const int width = configured ? configured->width : slot.profile.width;
        const int fps = slot.profile.fps;
        // Rates below 1 cannot come from the settings; should one slip through, every frame is encoded.
        std::int64_t stride = 1;
        if (fps >= 1 && canvasFPS > fps && canvasFPS % fps == 0) stride = canvasFPS / fps;
        std::weak_ptr<StreamSession> weak = weak_from_this();
        auto encoder = slot.encoder;
        const auto canvas = slot.profile.canvas;
        const auto encodeID = slot.profile.id;
        engine_.compositor.addHandler(handlerID(key), [weak, encoder, canvas, width, stride, encodeID](
                                                          CanvasID frameCanvas, const PixelBufferRef& buffer,
                                                          MediaTime pts, std::int64_t index) {
            // Runs on the canvas's render thread: no session lock, one short counter section.
            auto self = weak.lock();
            if (!self || encoder->isClosed()) return;
            if (frameCanvas != canvas || !buffer || buffer->width() != width) return;
            if (stride >= 2 && index % stride != 0) return;
            std::int64_t base;
            {
                std::lock_guard counters(self->frameCountersLock_);
                base = self->frameCounters_.try_emplace(encodeID, index).first->second;
            }
            auto frame = VideoFrame::from(buffer);
            if (!frame) return;
            encoder->encodeAsync(std::move(*frame), pts, (index - base) / stride);
        });
    }
}

void StreamSession::releaseVideoSlot(const std::string& signature, const std::optional<std::string>& user) {
    std::lock_guard lock(lock_);
    auto it = video_.find(signature);
    if (it == video_.end()) return;
    if (user) it->second.users.erase(*user);
    if (user && !it->second.users.empty()) return;
    auto slot = std::move(it->second);
    video_.erase(it);
    engine_.compositor.removeHandler(handlerID(signature));
    {
        std::lock_guard counters(frameCountersLock_);
        frameCounters_.erase(slot.profile.id);
    }
    updateProgramCanvases();
    slot.encoder->stopAccepting();
    // Frames still inside the encoder are emitted (and published) off the caller's thread.
    WorkerPool::shared().async([encoder = slot.encoder] {
        encoder->flush();
        encoder->invalidate();
    });
}

void StreamSession::releaseUser(const std::string& user) {
    std::lock_guard lock(lock_);
    std::vector<std::string> keys;
    for (const auto& [key, slot] : video_)
        if (slot.users.contains(user)) keys.push_back(key);
    for (const auto& key : keys)
        releaseVideoSlot(key, user);
    for (auto it = audio_.begin(); it != audio_.end();) {
        if (it->second.users.erase(user) && it->second.users.empty()) {
            pump_->remove(it->first);
            it = audio_.erase(it);
        } else {
            ++it;
        }
    }
}

void StreamSession::releaseAllSlots() {
    std::lock_guard lock(lock_);
    std::vector<std::string> keys;
    for (const auto& [key, slot] : video_)
        keys.push_back(key);
    for (const auto& key : keys)
        releaseVideoSlot(key, std::nullopt);
    for (const auto& [key, slot] : audio_)
        pump_->remove(key);
    audio_.clear();
}

std::map<std::string, StreamSession::VideoSlot> StreamSession::videoSlots() const {
    std::lock_guard lock(lock_);
    return video_;
}

std::map<std::string, StreamSession::AudioSlot> StreamSession::audioSlots() const {
    std::lock_guard lock(lock_);
    return audio_;
}

} // namespace divezuz
