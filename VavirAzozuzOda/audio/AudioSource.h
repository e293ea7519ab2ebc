#pragma once
/// Anything the mixer pulls one block of sound from, by sample position.

#include "platform/foundation/Uuid.h"
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <optional>

namespace divezuz {

class AudioSource {
public:
    virtual ~AudioSource() = default;

    /// The identifier of the source's mixer strip.
    virtual Uuid id() const = 0;

    /// Fills `frames` interleaved stereo frames (already zeroed by the mixer) of the block whose first
    /// frame is `at` (sample position, timescale 48,000); `origin` is the engine's time origin on the
    /// host clock. Returns true when it supplied audio. Runs on the mixer's real-time thread: it must
    /// not lock, allocate, log or wait.
    virtual bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) = 0;

    /// Frames of this source's sound that arrived after the mixer had played their positions, in
    /// total: lost, although no block went without audio. Any thread.
    virtual std::int64_t lateFrames() const { return 0; }

    /// For a source whose sound arrives on its own schedule (a capture): the position its sound has
    /// reached so far, none before the first. None for a source that makes its sound when asked. The
    /// mixer holds a block back a little for a capture that is still short of it. Mixer thread: no lock,
    /// no wait.
    virtual std::optional<std::int64_t> heldUntil() const { return std::nullopt; }

    virtual void start() {}
    virtual void stop() {}
};

} // namespace divezuz
