#pragma once
/// Test tones computed from the sample position: a short beep at every whole second after the origin
/// (`ToneSource`) and a steady sine with a gain per channel (`SineSource`).

#include "VavirAzozuzOda/audio/AudioSource.h"

#include <array>

namespace divezuz {

class ToneSource : public AudioSource {
public:
    ToneSource(const Uuid& id, double frequency, double amplitudeDBFS, double beepSeconds);

    Uuid id() const override { return id_; }
    // Mixer thread: pure arithmetic.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;

    double frequency() const { return frequency_; }
    float amplitude() const { return amplitude_; }
    double beepSeconds() const { return beepSeconds_; }

private:
    Uuid id_;
    double frequency_;
    float amplitude_;
    double beepSeconds_;
};

class SineSource : public AudioSource {
public:
    SineSource(const Uuid& id, double frequency, double amplitudeDBFS, std::array<float, 2> channels);

    Uuid id() const override { return id_; }
    // Mixer thread: pure arithmetic.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;

    double frequency() const { return frequency_; }
    float amplitude() const { return amplitude_; }
    std::array<float, 2> channels() const { return channels_; }

private:
    Uuid id_;
    double frequency_;
    float amplitude_;
    std::array<float, 2> channels_;
};

} // namespace divezuz
