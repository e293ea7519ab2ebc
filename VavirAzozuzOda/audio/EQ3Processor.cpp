/*
 * Runs each channel through three second-order sections in series and moves their coefficients in
 * small steps when the settings change. The update call designs the final coefficients and hands
 * them over with the settings; process takes that target and, once a first one is in use, glides
 * to it from wherever the settings stand. Both channels share coefficients and glide position but
 * keep separate histories, so they must be filtered over the same frame ranges.
 */
#include "VavirAzozuzOda/audio/EQ3Processor.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {
constexpr int kStep = 16;
}

// The glide is rounded to whole steps and is at least one step long: 48000 Hz gives 30 steps or
// 480 frames, and 44100 Hz gives 441 / 16, rounded to 28 steps or 448 frames.
EQ3Processor::EQ3Processor(const Uuid& id, double sampleRate, int)
    : id_(id), sampleRate_(sampleRate),
      rampFrames_(kStep * std::max<int>(1, static_cast<int>(std::llround(sampleRate * 0.01 / kStep)))) {}

EQSettings EQ3Processor::settingsOf(const AudioFilterSpec& spec) {
    return {spec.value("low"),     spec.value("mid"),     spec.value("high"),
            spec.value("lowFreq"), spec.value("midFreq"), spec.value("highFreq")};
}

void EQ3Processor::update(const AudioFilterSpec& spec) {
    EQTarget t;
    t.settings = settingsOf(spec);
    // Designed here so the audio thread only designs the intermediate steps of a glide.
    t.coefficients = EQDesign::design(t.settings, sampleRate_);
    params_.write(t);
}

// Real-time.
void EQ3Processor::setCoefficients(const EQCoefficients& c) {
    // Five values per band, in the order low, mid, high; filter reads them by these fixed indices.
    const Biquad* bands[] = {&c.low, &c.mid, &c.high};
    for (int k = 0; k < 3; ++k) {
        coefs_[5 * k + 0] = bands[k]->b0;
        coefs_[5 * k + 1] = bands[k]->b1;
        coefs_[5 * k + 2] = bands[k]->b2;
        coefs_[5 * k + 3] = bands[k]->a1;
        coefs_[5 * k + 4] = bands[k]->a2;
    }
}

// Real-time. Direct form I: each section's output history is the next section's input history.
void EQ3Processor::filter(float* samples, int count, State& s) const {
    const double* c = coefs_.data();
    // The layout is two past inputs, then two past outputs each of the low, mid and high sections.
    // The write-back after the loop must keep the same order.
    double x1 = s[0], x2 = s[1], y1L = s[2], y2L = s[3], y1M = s[4], y2M = s[5], y1H = s[6], y2H = s[7];
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double yL = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1L - c[4] * y2L;
        const double yM = c[5] * yL + c[6] * y1L + c[7] * y2L - c[8] * y1M - c[9] * y2M;
        const double yH = c[10] * yM + c[11] * y1M + c[12] * y2M - c[13] * y1H - c[14] * y2H;
        // Each older slot is filled before the newer one is overwritten, or the sample from two
        // frames back would be lost.
        x2 = x1;
        x1 = x;
        y2L = y1L;
        y1L = yL;
        y2M = y1M;
        y1M = yM;
        y2H = y1H;
        y1H = yH;
        samples[i] = static_cast<float>(yH);
    }
    s = {x1, x2, y1L, y2L, y1M, y2M, y1H, y2H};
}

// Real-time.
void EQ3Processor::clean(State& s) {
    bool finite = true;
    for (double& v : s) {
        if (!std::isfinite(v))
            finite = false;
        else if (std::abs(v) < 1e-30)
            v = 0;
    }
    // The sections feed one another, so one non-finite value discards the whole history rather
    // than a single slot.
    if (!finite) s.fill(0);
}

// Real-time: coefficients are designed at most once per 16 frames, and only while gliding.
void EQ3Processor::process(StereoBuffer& buffer, int n, AudioProcessContext&) {
    if (n <= 0) return;
    // Handled before new parameters are taken: a running glide ends at its own target, and a
    // record arriving in the same block then glides from there.
    if (resetRequest_.take()) {
        stateL_.fill(0);
        stateR_.fill(0);
        if (primed_) {
            now_ = target_.settings;
            setCoefficients(target_.coefficients);
        }
        ramping_ = false;
    }
    if (auto t = params_.take()) {
        target_ = *t;
        if (primed_) {
            // Starting from the settings reached so far, not from the previous target, avoids a
            // jump when a change arrives in mid-glide.
            from_ = now_;
            rampPos_ = 0;
            ramping_ = true;
        } else {
            now_ = t->settings;
            setCoefficients(t->coefficients);
            primed_ = true;
        }
    }

    int d = 0;
    while (ramping_ && d < n) {
        // Each step uses the settings due at its end. With 480 frames the first step has t =
        // 16/480, and the last, at position 464, takes the target's ready-made coefficients, so no
        // rounding error remains.
        if (rampPos_ % kStep == 0) {
            if (rampPos_ + kStep < rampFrames_) {
                now_ = EQDesign::interpolate(from_, target_.settings,
                                             static_cast<double>(rampPos_ + kStep) / rampFrames_);
                setCoefficients(EQDesign::design(now_, sampleRate_));
            } else {
                now_ = target_.settings;
                setCoefficients(target_.coefficients);
            }
        }
        // A step may span two blocks. After a block of 100 frames the position is 100, so the next
        // call filters the remaining 12 frames of that step without a new design.
        const int stepEnd = std::min((rampPos_ / kStep + 1) * kStep, rampFrames_);
        const int count = std::min(stepEnd - rampPos_, n - d);
        filter(buffer.left + d, count, stateL_);
        filter(buffer.right + d, count, stateR_);
        rampPos_ += count;
        d += count;
        if (rampPos_ >= rampFrames_) ramping_ = false;
    }
    if (d < n) {
        filter(buffer.left + d, n - d, stateL_);
        filter(buffer.right + d, n - d, stateR_);
    }
    clean(stateL_);
    clean(stateR_);
}

} // namespace divezuz
