/*
 * Feeds a playback stream from the mixer's monitor ring. Starting picks a sink, opens a planar
 * stream on it and publishes that stream under the connection's lock; from then on the server's
 * data thread calls the render callback, which pulls interleaved frames through the reader into a
 * scratch buffer and splits them into the two output planes. A lost connection drops the stream,
 * and nothing here reopens it until the next start.
 */
#include "VavirAzozuzOda/audio/AudioMonitorOutput.h"

#include "VavirAzozuzOda/audio/AudioOutputDevice.h"
#include "platform/pipewire/PipeWireConnection.h"

#include <algorithm>
#include <cstring>

namespace divezuz {

AudioMonitorOutput::AudioMonitorOutput(const AudioRing& ring, std::shared_ptr<PipeWireConnection> connection)
    : reader_(ring), connection_(connection ? std::move(connection) : PipeWireConnection::shared()),
      scratch_(new float[2 * kMaxFrames]()) {
    listener_ = connection_->addListener({[this](bool connected) {
                                              if (!connected) stream_.reset();
                                          },
                                          {}});
}

AudioMonitorOutput::~AudioMonitorOutput() {
    // The listener captures this object, so it is removed before the members it touches go away.
    connection_->removeListener(listener_);
    stop();
}

void AudioMonitorOutput::start(const std::optional<std::string>& deviceUID) {
    // The old stream goes first, because its callback would share the reader and the scratch
    // buffer with the new one.
    stop();
    const auto devices = AudioOutputDevice::all(*connection_);
    const auto device = AudioOutputDevice::choose(devices, connection_->defaultSinkName(), deviceUID);
    deviceName_ = device ? std::optional(device->name) : std::nullopt;
    deviceUID_ = device ? std::optional(device->uid) : std::nullopt;

    PipeWireStream::Config config;
    config.direction = PipeWireStream::Direction::playback;
    config.name = "divezuz.monitor";
    config.description = "Divezuz monitor";
    config.realtime = true;
    config.planar = true;
    if (device) config.properties["target.object"] = device->uid;
    auto stream = PipeWireStream::create(*connection_, std::move(config), {},
                                         [this](PipeWireStream::Block& block) { return render(block); }, {});
    if (!stream) {
        // The stream stays null after the stop above, so isRunning reports false although the
        // device fields already name the chosen sink.
        lastError_ = stream.error().message();
        return;
    }
    PipeWireConnection::Lock lock(*connection_);
    stream_ = std::move(*stream);
}

void AudioMonitorOutput::stop() {
    std::unique_ptr<PipeWireStream> old;
    {
        PipeWireConnection::Lock lock(*connection_);
        old = std::move(stream_);
    }
    // Destroyed here, after the lock is released; under it the pointer is only moved out.
    old.reset();
}

bool AudioMonitorOutput::isRunning() const {
    PipeWireConnection::Lock lock(*connection_);
    if (!stream_) return false;
    const auto state = stream_->state();
    return state != PipeWireStream::State::error && state != PipeWireStream::State::unconnected;
}

// Real-time (the server's data thread).
std::uint32_t AudioMonitorOutput::render(PipeWireStream::Block& block) {
    std::uint32_t capacity = block.planeCount > 0 ? block.capacityFrames[0] : 0;
    for (int i = 1; i < block.planeCount; ++i)
        capacity = std::min(capacity, block.capacityFrames[i]);
    // With no request the block is capped at 1024 frames: a capacity of 4096 gives 1024, while a
    // request of 512 into a capacity of 256 gives 256.
    const std::uint32_t count =
        block.requested > 0 ? std::min(block.requested, capacity) : std::min(capacity, 1024u);
    // The scratch buffer holds kMaxFrames frames, so a count of 10000 pulls 8192 and the last 1808
    // are zeroed below.
    const std::uint32_t n = std::min(count, kMaxFrames);
    reader_.pull(scratch_.get(), n);
    const bool fillable = !block.interleaved && block.planeCount >= 2 && block.planes[0] && block.planes[1];
    for (int p = 0; p < block.planeCount; ++p)
        if (block.planes[p] && (!fillable || p >= 2))
            std::memset(block.planes[p], 0, sizeof(float) * std::min(count, block.capacityFrames[p]));
    if (fillable) {
        float* left = block.planes[0];
        float* right = block.planes[1];
        for (std::uint32_t i = 0; i < n; ++i) {
            left[i] = scratch_[2 * i];
            right[i] = scratch_[2 * i + 1];
        }
        // Frames beyond what one pull covers stay silent rather than whatever the buffer held.
        std::fill(left + n, left + count, 0.0f);
        std::fill(right + n, right + count, 0.0f);
    }
    return count;
}

} // namespace divezuz
