#pragma once
/// The contract of every audio filter processor: settings from the control side, block processing in
/// place on the mixer's real-time thread, reset requests, gain reduction and latency.

#include "VavirAzozuzOda/audio/AudioProcessContext.h"
#include "VavirAzozuzOda/audio/StereoBuffer.h"
#include "VavirAzozuzOda/model/AudioFilterKind.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"

#include "platform/foundation/Uuid.h"

namespace divezuz {

/// Settings cross to the audio thread only through the real-time cells and triple buffers, so
/// `update` and `reset` (control side) never wait for `process` (audio thread) or the other way round.
class AudioFilterProcessor {
public:
    virtual ~AudioFilterProcessor() = default;

    /// The filter this processor was made for.
    virtual Uuid id() const = 0;
    virtual AudioFilterKind kind() const = 0;

    /// Control side: publishes the filter's parameters for the next block.
    virtual void update(const AudioFilterSpec& spec) = 0;
    /// Audio thread: processes the first `frames` frames of both channels in place. Must not lock,
    /// allocate, log or wait; 0 or fewer frames change nothing.
    virtual void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) = 0;
    /// Control side: asks the audio thread to drop the signal history before its next block.
    virtual void reset() = 0;

    /// Gain reduction of the latest block in dB, 0 or negative; any thread.
    virtual float gainReductionDB() const { return 0; }
    /// How many frames the processor delays its output; any thread.
    virtual int latencyFrames() const { return 0; }
};

} // namespace divezuz
