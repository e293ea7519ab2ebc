/*
 * Folds blocks of measurements into one running reading, channel by channel. `feed` converts the
 * block's length to seconds, so the display falls at the same speed whatever the block size. Time
 * without audio goes through the same path as a silent block, and the clip flag stays set until
 * `resetClip`. The owner must feed blocks in order, since the new values build on the last ones.
 */
#include "VavirAzozuzOda/audio/MeterBallistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace divezuz {

double MeterBallistics::rawValue(Decay decay) {
    switch (decay) {
    case Decay::fast:
        return 23.53;
    case Decay::medium:
        return 11.76;
    case Decay::slow:
        return 8.57;
    }
    return 23.53;
}

std::string_view MeterBallistics::name(Decay decay) {
    switch (decay) {
    case Decay::fast:
        return "fast";
    case Decay::medium:
        return "medium";
    case Decay::slow:
        return "slow";
    }
    return "fast";
}

MeterBallistics::Decay MeterBallistics::named(std::string_view text) {
    if (text == "medium") return Decay::medium;
    if (text == "slow") return Decay::slow;
    return Decay::fast;
}

std::optional<MeterBallistics::Decay> MeterBallistics::decayFromRawValue(double value) {
    for (auto d : {Decay::fast, Decay::medium, Decay::slow})
        if (rawValue(d) == value) return d;
    return std::nullopt;
}

MeterBallistics::MeterBallistics(Decay decay, double holdSeconds, double rmsWindowSeconds)
    : decayDBPerSecond(rawValue(decay)), holdSeconds(holdSeconds), rmsWindowSeconds(rmsWindowSeconds) {}

double MeterBallistics::db(double linear) {
    return linear <= 1e-9 ? MeterReading::kSilence : 20.0 * std::log10(linear);
}

void MeterBallistics::feed(const MeterBlock& block, double sampleRate) {
    const double frames = std::max<std::int32_t>(block.frames, 1);
    const double dt = frames / sampleRate;
    // A 480-frame block at 48 kHz lasts 0.01 s, so the fast rate lowers the peak by 0.2353 dB.
    const double fall = dt * decayDBPerSecond;
    for (int ch = 0; ch < 2; ++ch) {
        double peak = std::max(db(block.peak[ch]), reading.peak[ch] - fall);
        // A falling peak would otherwise keep sinking through ever lower finite values and never
        // equal a silent reading.
        if (peak < -120.0) peak = MeterReading::kSilence;
        reading.peak[ch] = peak;

        const double o = std::exp(-dt / rmsWindowSeconds);
        // This is an exponential average weighted by block length: `o` is the share of the old
        // mean square that survives, so long blocks replace more of it than short ones.
        meanSquare[ch] = meanSquare[ch] * o + (block.sumSquares[ch] * (1.0 - o)) / frames;
        reading.rms[ch] = db(std::sqrt(meanSquare[ch]));

        double& hold = reading.hold[ch];
        if (peak >= hold || !std::isfinite(hold)) {
            hold = peak;
            holdAge[ch] = 0;
        } else {
            holdAge[ch] += dt;
            // The held mark starts to fall once its age passes `holdSeconds`, and it never drops
            // below the current peak.
            if (holdAge[ch] > holdSeconds) hold = std::max(peak, hold - fall);
        }
    }
    if (block.clipped) reading.clipped = true;
    // Reduction is negative dB, so the smaller value wins: a deeper cut shows at once, then
    // recovers towards 0 at the peak's fall rate.
    grHold = std::min(std::min(grHold + fall, 0.0), static_cast<double>(block.gainReduction));
    reading.gainReduction = grHold;
}

void MeterBallistics::idle(double seconds) {
    MeterBlock silent;
    const double frames = std::max(seconds * 48'000.0, 1.0);
    // The cap comes before the cast, because converting a double beyond the int32 range is
    // undefined.
    silent.frames = frames >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(frames);
    feed(silent, 48'000);
}

} // namespace divezuz
