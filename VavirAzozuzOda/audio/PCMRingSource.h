#pragma once
/// The ring-backed audio source that capture sources embed: they push time-stamped audio, the mixer
/// reads it back by position.

#include "VavirAzozuzOda/audio/AudioRing.h"
#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/audio/TimedAudioWriter.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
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

    /// Mixer side, also for readers of the ring other than `render`: the block ending at `end` has been
    /// played, so audio pushed for positions before it arrives too late to be heard.
    void played(std::int64_t end);

    int underruns() const { return missing_.load(std::memory_order_relaxed); }
    /// Frames pushed after the mixer had already played their positions: sound that was lost although
    /// it arrived, which no underrun shows (the blocks around it still held audio).
    std::int64_t lateFrames() const override { return late_.load(std::memory_order_relaxed); }
    std::optional<std::int64_t> heldUntil() const override;
    /// Where the mixer has played up to; none before its first block.
    std::optional<std::int64_t> playedEnd() const;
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
    std::atomic<std::int64_t> playedEnd_{kNotPlayed};
    std::atomic<std::int64_t> late_{0};
    static constexpr std::int64_t kNotPlayed = std::numeric_limits<std::int64_t>::min();
};

} // namespace divezuz
