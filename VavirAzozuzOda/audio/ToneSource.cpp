/*
 * Each sample is computed from the timeline position alone, with no phase carried between blocks,
 * so a jump in time needs no reset. ToneSource counts from the origin and returns true when a
 * block touches a beep. SineSource ignores the origin and returns true on each call. Both write
 * interleaved stereo frames.
 */
#include "VavirAzozuzOda/audio/ToneSource.h"

#include "VavirAzozuzOda/audio/AudioClock.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace divezuz {

namespace {
float amplitudeOf(double dbfs) {
    // 0 dBFS gives 1, and -20 dBFS gives 0.1.
    return static_cast<float>(std::pow(10.0, dbfs / 20.0));
}
} // namespace

ToneSource::ToneSource(const Uuid& id, double frequency, double amplitudeDBFS, double beepSeconds)
    : id_(id), frequency_(frequency), amplitude_(amplitudeOf(amplitudeDBFS)), beepSeconds_(beepSeconds) {}

// Real-time: no allocation, no locks.
bool ToneSource::render(int frames, const MediaTime& at, const MediaTime& origin, float* into) {
    const std::int64_t relative = std::llround((at.seconds() - origin.seconds()) * AudioClock::rate);
    const auto beepFrames = static_cast<std::int64_t>(beepSeconds_ * AudioClock::rate);
    bool wrote = false;
    for (int i = 0; i < frames; ++i) {
        // The remainder takes the dividend's sign, so a block before the origin would yield
        // negative values: -1 is lifted to rate - 1, the last frame of the preceding second.
        std::int64_t g = (relative + i) % AudioClock::rate;
        if (g < 0) g += AudioClock::rate;
        // These frames are left as they were, so a block without any beep frame returns false with
        // `into` unchanged.
        if (g >= beepFrames) continue;
        const double phase = frequency_ * 2 * std::numbers::pi * static_cast<double>(g) / AudioClock::rate;
        const float sample = static_cast<float>(amplitude_ * std::sin(phase));
        into[2 * i] = into[2 * i + 1] = sample;
        wrote = true;
    }
    return wrote;
}

SineSource::SineSource(const Uuid& id, double frequency, double amplitudeDBFS, std::array<float, 2> channels)
    : id_(id), frequency_(frequency), amplitude_(amplitudeOf(amplitudeDBFS)), channels_(channels) {}

// Real-time: no allocation, no locks. The phase restarts every 10 s, seamless for multiples of 0.1 Hz.
bool SineSource::render(int frames, const MediaTime& at, const MediaTime&, float* into) {
    const std::int64_t p = AudioClock::position(at);
    const double step = frequency_ * 2 * std::numbers::pi / AudioClock::rate;
    for (int i = 0; i < frames; ++i) {
        // Folding keeps the sine's argument small, and so precise, at late positions. At 440 Hz,
        // 480,000 frames at 48 kHz hold exactly 4400 cycles, so the wrap makes no step.
        const std::int64_t k = (p + i) % 480'000;
        const float s = static_cast<float>(amplitude_ * std::sin(step * static_cast<double>(k)));
        into[2 * i] = channels_[0] * s;
        into[2 * i + 1] = channels_[1] * s;
    }
    return true;
}

} // namespace divezuz
