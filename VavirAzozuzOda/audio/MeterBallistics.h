#pragma once
/// Turns raw meter blocks into what a level meter shows: decaying peak, RMS, hold, latched clip
/// and gain reduction with release.

#include "VavirAzozuzOda/audio/MeterRing.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>

namespace divezuz {

struct MeterReading {
    static constexpr double kSilence = -std::numeric_limits<double>::infinity();

    std::array<double, 2> peak{kSilence, kSilence};
    std::array<double, 2> rms{kSilence, kSilence};
    std::array<double, 2> hold{kSilence, kSilence};
    bool clipped = false;
    double gainReduction = 0;

    static MeterReading silent() { return {}; }
    double maxPeak() const { return peak[0] > peak[1] ? peak[0] : peak[1]; }
    bool operator==(const MeterReading&) const = default;
};

struct MeterBallistics {
    /// Fall rates in dB per second.
    enum class Decay { fast, medium, slow };
    static double rawValue(Decay decay);
    static std::string_view name(Decay decay);
    /// "medium" and "slow" name those rates; any other text is fast.
    static Decay named(std::string_view text);
    /// Only the three exact rates.
    static std::optional<Decay> decayFromRawValue(double value);

    MeterBallistics(Decay decay, double holdSeconds, double rmsWindowSeconds);

    double decayDBPerSecond;
    double holdSeconds;
    double rmsWindowSeconds;
    MeterReading reading;
    std::array<double, 2> holdAge{0, 0};
    std::array<double, 2> meanSquare{0, 0};
    double grHold = 0;

    void feed(const MeterBlock& block, double sampleRate);
    /// A silent block covering `seconds` at 48 kHz.
    void idle(double seconds);
    void resetClip() { reading.clipped = false; }
    /// -∞ at 1e-9 or below.
    static double db(double linear);
};

} // namespace divezuz
