/*
 * Each block is first copied into scratch buffers, then handed to the backend in chunks it
 * accepts, with results going straight to the caller's outputs. The scratch copy is what lets
 * inputs and outputs share memory and lets a failed chunk undo the whole block. Failures are
 * tallied in relaxed atomics, which other threads can poll without slowing the audio thread.
 */
#include "VavirAzozuzOda/audio/HostedAudioUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz {

HostedAudioUnit::HostedAudioUnit(std::unique_ptr<HostedUnitBackend> backend, int channels, int maxFrames,
                                 double sampleRate)
    : backend_(std::move(backend)), channels_(std::clamp(channels, 1, 2)), maxFrames_(std::max(maxFrames, 1)),
      renderChunk_(std::max(1, std::min(maxFrames_, backend_->maxFramesToRender()))),
      latencyFrames_(std::max(0, static_cast<int>(std::llround(backend_->latencySeconds() * sampleRate)))),
      scratch0_(new float[static_cast<std::size_t>(maxFrames_)]()),
      scratch1_(new float[static_cast<std::size_t>(maxFrames_)]()) {}

// Real-time: copies into buffers allocated at construction.
bool HostedAudioUnit::render(const float* inL, const float* inR, float* outL, float* outR, int frames,
                             std::int64_t sampleTime) {
    const int c = std::min(maxFrames_, frames);
    if (c < 1) return true;
    const auto bytes = sizeof(float) * static_cast<std::size_t>(c);
    // The copies let the effect render in place and let a failure put the block back as it came.
    std::memcpy(scratch0_.get(), inL, bytes);
    if (channels_ == 2) std::memcpy(scratch1_.get(), inR, bytes);
    for (int d = 0; d < c;) {
        // With 1000 frames and a chunk of 512, the runs are 512 and 488; the chunk is at least 1,
        // so the loop always advances.
        const int e = std::min(c - d, renderChunk_);
        const float* in[2] = {scratch0_.get() + d, scratch1_.get() + d};
        float* out[2] = {outL + d, channels_ == 2 ? outR + d : nullptr};
        const int status = backend_->render(in, out, e, sampleTime + d);
        if (status != 0) {
            // Chunks that already succeeded are overwritten as well, so the block is never half
            // processed.
            std::memcpy(outL, scratch0_.get(), bytes);
            if (channels_ == 2) std::memcpy(outR, scratch1_.get(), bytes);
            renderErrors_.fetch_add(1, std::memory_order_relaxed);
            lastErrorStatus_.store(status, std::memory_order_relaxed);
            return false;
        }
        d += e;
    }
    return true;
}

} // namespace divezuz
