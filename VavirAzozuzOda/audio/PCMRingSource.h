#pragma once
/// The ring-backed audio source that capture sources embed: they push time-stamped audio, the mixer
/// reads it back by position.

#include "VavirAzozuzOda/audio/AudioRing.h"
#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/audio/TimedAudioWriter.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace divezuz {

class PCMRingSource : public AudioSource {
public:
    PCMRingSource(const Uuid& id, double seconds);

    Uuid id() const override { return id_; }
    // Mixer thread: lock-free read of the ring.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;

    // Capture side, one thread at a time.
    void push(const std::vector<float>& interleaved, const MediaTime& pts);
    void push(const float* interleaved, std::int64_t frames, const MediaTime& pts);
    void discontinuity() { writer_.discontinuity(); }

    int underruns() const { return missing_.load(std::memory_order_relaxed); }
    int drops() const { return writer_.resyncs(); }
    struct Drift {
        double deviationFrames;
        double ratio;
    };
    Drift drift() const { return {writer_.deviation(), writer_.ratio()}; }
    AudioRing& ring() { return ring_; }

private:
    Uuid id_;
    AudioRing ring_;
    TimedAudioWriter writer_;
    std::atomic<int> missing_{0};
};

} // namespace divezuz
