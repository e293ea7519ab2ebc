#pragma once
// Measuring tones in captured audio: level of one frequency, overall level, continuity.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace divezuz::testing {

/// One channel of interleaved stereo.
inline std::vector<float> channel(const std::vector<float>& interleaved, int which) {
    std::vector<float> out(interleaved.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = interleaved[2 * i + static_cast<std::size_t>(which)];
    return out;
}

/// Peak amplitude of the `frequency` component, in dBFS (a full-scale sine reads 0 dB), by a
/// Hann-windowed single-bin DFT.
inline double toneLevelDb(const std::vector<float>& x, double frequency, double rate = 48'000) {
    const std::size_t n = x.size();
    if (n < 2) return -400;
    double re = 0, im = 0, windowSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
        windowSum += w;
    }
    const double amplitude = 2 * std::sqrt(re * re + im * im) / windowSum;
    return 20 * std::log10(std::max(amplitude, 1e-20));
}

inline double rmsDb(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return 10 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(x.size(), 1)), 1e-40));
}

/// Frequency by counting upward zero crossings (good for a single clean tone).
inline double zeroCrossingFrequency(const std::vector<float>& x, double rate = 48'000) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    if (crossings < 2) return 0;
    return (crossings - 1) * rate / static_cast<double>(last - first);
}

/// The largest deviation from a pure sine's recurrence x[n+1] = 2cos(w)x[n] − x[n−1]; a dropped,
/// repeated or shifted stretch shows as a spike, a clean tone stays near zero.
inline double sineBreak(const std::vector<float>& x, double frequency, double rate = 48'000) {
    const double c = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double worst = 0;
    for (std::size_t i = 1; i + 1 < x.size(); ++i)
        worst = std::max(worst, std::fabs(x[i + 1] - c * x[i] + x[i - 1]));
    return worst;
}

/// Per-window view of a long capture: the median level of `frequency` and how many windows hold a
/// break in the sine (a lost, repeated or shifted stretch).
struct WindowedTone {
    double medianLevelDb = -400;
    int windows = 0;
    int broken = 0;
};
inline WindowedTone windowedTone(const std::vector<float>& x, double frequency, std::size_t window = 4800) {
    WindowedTone out;
    std::vector<double> levels;
    for (std::size_t at = 0; at + window <= x.size(); at += window) {
        std::vector<float> w(x.begin() + static_cast<std::ptrdiff_t>(at),
                             x.begin() + static_cast<std::ptrdiff_t>(at + window));
        levels.push_back(toneLevelDb(w, frequency));
        if (sineBreak(w, frequency) > 0.05) ++out.broken;
    }
    out.windows = static_cast<int>(levels.size());
    if (!levels.empty()) {
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2),
                         levels.end());
        out.medianLevelDb = levels[levels.size() / 2];
    }
    return out;
}

/// True when `frequency` is absent: below `floorDb`, or no louder than the splatter of breaks at a
/// neighbouring frequency where nothing plays (what a loaded machine's glitches leave everywhere).
inline bool toneAbsent(const std::vector<float>& x, double frequency, double control, double floorDb = -72) {
    const double level = windowedTone(x, frequency).medianLevelDb;
    return level < floorDb || level < windowedTone(x, control).medianLevelDb + 3;
}

} // namespace divezuz::testing
