#pragma once
// Small sources and readers shared by the mixer tests.

#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/audio/AudioMixer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace divezuz::testing {

/// Frames of one mixer block.
inline constexpr int kMixerBlock = AudioMixer::blockFrames;

/// A source holding a constant level per channel; remembers the position it was last asked for.
class ConstantSource : public AudioSource {
public:
    ConstantSource(const Uuid& id, float left, float right) : id_(id), left(left), right(right) {}
    explicit ConstantSource(float level) : ConstantSource(Uuid::random(), level, level) {}

    Uuid id() const override { return id_; }
    bool render(int frames, const MediaTime& at, const MediaTime&, float* into) override {
        lastPosition.store(AudioClock::position(at));
        if (!audible) return false;
        for (int i = 0; i < frames; ++i) {
            into[2 * i] = left;
            into[2 * i + 1] = right;
        }
        return true;
    }

    Uuid id_;
    float left, right;
    bool audible = true;
    std::atomic<std::int64_t> lastPosition{INT64_MIN};
};

/// Interleaved frames [position, position + frames) of a ring.
inline std::vector<float> readRing(const AudioRing& ring, std::int64_t position, int frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    ring.read(out.data(), frames, position);
    return out;
}

inline AudioChannelSettings audible() {
    AudioChannelSettings s;
    s.global = true;
    return s;
}

} // namespace divezuz::testing
