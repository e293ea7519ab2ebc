#pragma once
/// What a hosted effect instance offers the host: chunked rendering on the audio thread, its
/// largest chunk, its latency, parameters and a reset.

#include <cstdint>

namespace divezuz {

class HostedUnitBackend {
public:
    virtual ~HostedUnitBackend() = default;

    /// Audio thread: renders `frames` frames (at most `maxFramesToRender`) of every channel from
    /// `in` into `out`; the two never alias. Returns 0, or a failure status. Never allocates, locks,
    /// logs or waits.
    virtual int render(const float* const* in, float* const* out, int frames, std::int64_t sampleTime) = 0;
    virtual int maxFramesToRender() const = 0;
    /// The delay of its output, in seconds.
    virtual double latencySeconds() const = 0;
    /// Control side: drops the signal history before the next render.
    virtual void reset() = 0;
    /// Control side, while the audio thread may be rendering.
    virtual void setParameter(std::uint64_t address, float value) = 0;
    virtual bool isLoadedInProcess() const { return true; }
};

} // namespace divezuz
