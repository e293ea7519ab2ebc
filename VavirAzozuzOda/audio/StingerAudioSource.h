#pragma once
/// Plays the decoded sound of a stinger transition from the transition's start time, as an ordinary
/// mixer source.

#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/audio/StingerAudioClip.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace divezuz {

class StingerAudioSource : public AudioSource {
public:
    /// The fixed strip identifier of the engine's one stinger source.
    static const Uuid& sourceID();

    struct Play {
        std::shared_ptr<const StingerAudioClip> clip;
        std::int64_t start; // frame on the 48 kHz host-time line where the clip's first frame plays
    };

    StingerAudioSource() = default;

    Uuid id() const override { return sourceID(); }
    /// Replaces any playback in progress from the next block on.
    void play(std::shared_ptr<const StingerAudioClip> clip, double atHostSeconds);
    // Mixer thread: one atomic load and one copy; never takes the lock.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;

    /// How many published plays are kept alive (the newest ones).
    std::size_t recentCount() const;

private:
    static constexpr std::size_t kKeptPlays = 4;

    std::atomic<const Play*> playBox_{nullptr};
    mutable std::mutex recentLock_;
    // Owns the published plays: one is released only after four newer ones, which keeps the play a
    // render has just loaded alive without a lock on the audio thread.
    std::vector<std::unique_ptr<const Play>> recent_;
};

} // namespace divezuz
