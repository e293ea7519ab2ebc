#pragma once
/// One instantiated effect made ready to render on the audio thread: every buffer it needs is
/// allocated before the first block, blocks are rendered in chunks the effect accepts, and a
/// failed chunk leaves the whole block unprocessed.

#include "VavirAzozuzOda/audio/HostedUnitBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace divezuz {

class HostedAudioUnit {
public:
    /// `channels` is 1 or 2; `latencyFrames` is the effect's latency at preparation, rounded.
    HostedAudioUnit(std::unique_ptr<HostedUnitBackend> backend, int channels, int maxFrames,
                    double sampleRate);
    HostedAudioUnit(const HostedAudioUnit&) = delete;
    HostedAudioUnit& operator=(const HostedAudioUnit&) = delete;

    /// Audio thread. Renders min(frames, maxFrames) frames; inputs and outputs may be the same
    /// buffers, the right ones are used only with two channels. False when a chunk failed, in which
    /// case the outputs hold the inputs.
    bool render(const float* inL, const float* inR, float* outL, float* outR, int frames,
                std::int64_t sampleTime);

    HostedUnitBackend& backend() const { return *backend_; }
    int channels() const { return channels_; }
    int maxFrames() const { return maxFrames_; }
    int renderChunk() const { return renderChunk_; }
    int latencyFrames() const { return latencyFrames_; }
    bool isLoadedInProcess() const { return backend_->isLoadedInProcess(); }
    std::int64_t renderErrors() const { return renderErrors_.load(std::memory_order_relaxed); }
    int lastErrorStatus() const { return lastErrorStatus_.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<HostedUnitBackend> backend_;
    int channels_;
    int maxFrames_;
    int renderChunk_;
    int latencyFrames_;
    std::unique_ptr<float[]> scratch0_;
    std::unique_ptr<float[]> scratch1_;
    std::atomic<std::int64_t> renderErrors_{0};
    std::atomic<int> lastErrorStatus_{0};
};

} // namespace divezuz
