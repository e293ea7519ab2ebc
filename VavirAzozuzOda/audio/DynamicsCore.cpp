/*
 * Measures the detector's level for each sample, smooths it into an envelope, maps that in
 * decibels to a gain curve and multiplies the buffer by the result. Each chunk finishes one stage
 * before the next starts, so its detector samples are read before its output is written, which is
 * why both may be the same buffer. The envelope and the mean squares carry over between chunks and
 * calls until they are cleared.
 */
#include "VavirAzozuzOda/audio/DynamicsCore.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {
// ln(10) / 20, so exp(dB * this) equals 10^(dB / 20); -6 dB gives about 0.501.
constexpr float kLn10Over20 = 0.115129255f;
constexpr float kVanishing = 1e-25f;

// Real-time.
float cleaned(float v) {
    // A NaN or infinity would otherwise stay in the recursive state, and a vanishing value would
    // decay into denormals, which can be slow to compute.
    return (!std::isfinite(v) || std::abs(v) < kVanishing) ? 0.0f : v;
}
} // namespace

DynamicsCore::DynamicsCore(int maxFrames)
    : maxFrames_(std::max(maxFrames, 1)), level_(new float[static_cast<std::size_t>(maxFrames_)]()),
      curve_(new float[static_cast<std::size_t>(maxFrames_)]()),
      curveOld_(new float[static_cast<std::size_t>(maxFrames_)]()) {}

// Real-time.
void DynamicsCore::clear() {
    y1_ = env_ = msL_ = msR_ = 0;
}

// Real-time.
void DynamicsCore::curveOf(const float* levels, int count, Law law, const DynamicsCurve& c,
                           float* into) const {
    if (law == Law::compress) {
        for (int i = 0; i < count; ++i)
            into[i] = -c.slope * std::max(levels[i] - c.thresholdDB, 0.0f);
    } else {
        // With threshold -40 and slope 1, a level of -50 gives -10 dB, while -120 would give -80
        // and is held at -60.
        for (int i = 0; i < count; ++i)
            into[i] = std::max(c.slope * std::min(levels[i] - c.thresholdDB, 0.0f), -60.0f);
    }
}

// Real-time: every buffer was allocated at construction.
float DynamicsCore::process(StereoBuffer& buffer, const StereoBuffer& detector, int frames, const Block& b) {
    float blockMin = 0;
    bool fade = b.fadeFrom != nullptr;
    float* level = level_.get();
    float* curve = curve_.get();
    for (int o = 0; o < frames; o += maxFrames_) {
        const int c = std::min(maxFrames_, frames - o);
        const float* dl = detector.left + o;
        const float* dr = detector.right + o;
        if (b.rms) {
            const float k = b.rmsCoefficient;
            for (int i = 0; i < c; ++i) {
                msL_ = k * msL_ + (1 - k) * dl[i] * dl[i];
                msR_ = k * msR_ + (1 - k) * dr[i] * dr[i];
                level[i] = std::sqrt(std::max(msL_, msR_));
            }
            msL_ = cleaned(msL_);
            msR_ = cleaned(msR_);
        } else {
            for (int i = 0; i < c; ++i)
                level[i] = std::max(std::abs(dl[i]), std::abs(dr[i]));
        }

        // Rises pass the peak-hold stage at once and are smoothed by the attack; falls decay with
        // the release before the same smoothing.
        const float a = b.attack, r = b.release;
        for (int i = 0; i < c; ++i) {
            // With r = 0.9 and y1_ at 1, a drop to 0 gives 0.9 and then 0.81, while a jump to 2 is
            // taken whole.
            y1_ = std::max(level[i], r * y1_ + (1 - r) * level[i]);
            env_ = a * env_ + (1 - a) * y1_;
            level[i] = env_;
        }
        y1_ = cleaned(y1_);
        env_ = cleaned(env_);

        // The lower bound keeps log10 away from zero, so silence reads as -180 dB.
        for (int i = 0; i < c; ++i)
            level[i] = 20.0f * std::log10(std::max(level[i], 1e-9f));
        curveOf(level, c, b.law, b.curve, curve);
        for (int i = 0; i < c; ++i) {
            blockMin = std::min(blockMin, curve[i]);
            curve[i] += b.curve.makeupDB;
        }
        if (fade) {
            float* old = curveOld_.get();
            curveOf(level, c, b.law, *b.fadeFrom, old);
            for (int i = 0; i < c; ++i) {
                const float from = old[i] + b.fadeFrom->makeupDB;
                // The mix is made in decibels and ends exactly on the new curve: with c = 4 the
                // new curve weighs 25, 50, 75 and 100 %.
                curve[i] = from + (curve[i] - from) * static_cast<float>(i + 1) / static_cast<float>(c);
            }
            // Later chunks of this block are already on the new curve; fading again would jump
            // back to the old one.
            fade = false;
        }
        float* l = buffer.left + o;
        float* rr = buffer.right + o;
        for (int i = 0; i < c; ++i) {
            const float g = std::exp(curve[i] * kLn10Over20);
            l[i] *= g;
            rr[i] *= g;
        }
    }
    return blockMin;
}

} // namespace divezuz
