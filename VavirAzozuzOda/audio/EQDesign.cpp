/*
 * Computes the coefficients of two shelves and a peak from gain, frequency and sample rate, and
 * blends two sets of settings. The three designs share one helper that limits the frequency and
 * derives the common terms. Nothing is stored between calls, so equal arguments give equal
 * coefficients.
 */
#include "VavirAzozuzOda/audio/EQDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace divezuz::EQDesign {

namespace {
struct Band {
    double c, sn, A;
};

// Real-time safe.
Band bandOf(double gainDB, double f, double fs) {
    // At 48000 Hz the upper limit is 21600 Hz, which keeps the angle below pi and the sine above
    // zero.
    f = std::min(std::max(f, 10.0), 0.45 * fs);
    const double w0 = 2 * std::numbers::pi * f / fs;
    // Dividing by 40 rather than 20 makes A the square root of the linear gain; the formulas below
    // apply it twice.
    return {std::cos(w0), std::sin(w0), std::pow(10.0, gainDB / 40)};
}
} // namespace

Biquad lowShelf(double gainDB, double f, double fs) {
    const auto [c, sn, A] = bandOf(gainDB, f, fs);
    // This is the cookbook's alpha for a shelf slope of 1, where the term that depends on A drops
    // out.
    const double alpha = sn / 2 * std::sqrt(2.0);
    const double k = 2 * std::sqrt(A) * alpha;
    const double a0 = (A + 1) + (A - 1) * c + k;
    // The order is b0, b1, b2, a1, a2, each divided by a0. At 0 dB A is 1, both halves become
    // equal and the section passes sound unchanged.
    return {A * ((A + 1) - (A - 1) * c + k) / a0, 2 * A * ((A - 1) - (A + 1) * c) / a0,
            A * ((A + 1) - (A - 1) * c - k) / a0, -2 * ((A - 1) + (A + 1) * c) / a0,
            ((A + 1) + (A - 1) * c - k) / a0};
}

Biquad peak(double gainDB, double f, double q, double fs) {
    const auto [c, sn, A] = bandOf(gainDB, f, fs);
    const double alpha = sn / (2 * q);
    const double a0 = 1 + alpha / A;
    return {(1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0};
}

Biquad highShelf(double gainDB, double f, double fs) {
    const auto [c, sn, A] = bandOf(gainDB, f, fs);
    const double alpha = sn / 2 * std::sqrt(2.0);
    const double k = 2 * std::sqrt(A) * alpha;
    const double a0 = (A + 1) - (A - 1) * c + k;
    // The low shelf mirrored in frequency: the cosine changes sign throughout, and so do b1 and
    // a1.
    return {A * ((A + 1) + (A - 1) * c + k) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
            A * ((A + 1) + (A - 1) * c - k) / a0, 2 * ((A - 1) - (A + 1) * c) / a0,
            ((A + 1) - (A - 1) * c - k) / a0};
}

EQCoefficients design(const EQSettings& s, double fs) {
    return {lowShelf(s.low, s.lowFreq, fs), peak(s.mid, s.midFreq, kMidQ, fs),
            highShelf(s.high, s.highFreq, fs)};
}

EQSettings interpolate(const EQSettings& a, const EQSettings& b, double t) {
    const auto lin = [t](double x, double y) { return x + t * (y - x); };
    // Equal steps of t give equal ratios: halfway from 250 to 1000 Hz is 500 Hz. Both ends must be
    // above 0 for the logarithm.
    const auto geo = [t](double x, double y) {
        return std::exp(std::log(x) + t * (std::log(y) - std::log(x)));
    };
    return {lin(a.low, b.low),         lin(a.mid, b.mid),         lin(a.high, b.high),
            geo(a.lowFreq, b.lowFreq), geo(a.midFreq, b.midFreq), geo(a.highFreq, b.highFreq)};
}

} // namespace divezuz::EQDesign
