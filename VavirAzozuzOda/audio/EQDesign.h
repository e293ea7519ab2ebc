#pragma once
/// The three-band equaliser's values: second-order sections, their design from gains and
/// frequencies (the audio-EQ cookbook's shelves and peak), and the glide between two settings.

namespace divezuz {

/// One second-order section normalised so that a0 is 1.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    friend bool operator==(const Biquad&, const Biquad&) = default;
};

struct EQCoefficients {
    Biquad low, mid, high;
    friend bool operator==(const EQCoefficients&, const EQCoefficients&) = default;
};

/// Gains in dB, frequencies in Hz.
struct EQSettings {
    double low = 0, mid = 0, high = 0;
    double lowFreq = 250, midFreq = 1000, highFreq = 5000;
    friend bool operator==(const EQSettings&, const EQSettings&) = default;
};

/// What crosses to the audio thread: the settings and the sections already designed from them.
struct EQTarget {
    EQSettings settings;
    EQCoefficients coefficients;
};

namespace EQDesign {
/// The mid band's quality factor.
inline constexpr double kMidQ = 0.7;

/// Real-time safe: arithmetic only. Frequencies are kept within 10 Hz … 0.45 × sample rate.
EQCoefficients design(const EQSettings& settings, double sampleRate);
Biquad lowShelf(double gainDB, double frequency, double sampleRate);
Biquad peak(double gainDB, double frequency, double q, double sampleRate);
Biquad highShelf(double gainDB, double frequency, double sampleRate);
/// Gains move linearly, frequencies geometrically.
EQSettings interpolate(const EQSettings& from, const EQSettings& to, double t);
} // namespace EQDesign

} // namespace divezuz
