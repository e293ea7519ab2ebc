#pragma once
/// The detector and gain engine shared by the compressor and the expander: a two-stage envelope,
/// a hard-knee gain law in decibels and a crossfade between old and new curves.

#include "VavirAzozuzOda/audio/StereoBuffer.h"

#include <memory>

namespace divezuz {

/// One gain curve: where it bends, how steeply, and the gain added afterwards.
struct DynamicsCurve {
    float thresholdDB = 0;
    float slope = 0;
    float makeupDB = 0;

    friend bool operator==(const DynamicsCurve&, const DynamicsCurve&) = default;
};

class DynamicsCore {
public:
    /// Downward compression above the threshold, or downward expansion below it (never beyond -60 dB).
    enum class Law { compress, expand };

    /// What one block needs besides the buffers.
    struct Block {
        Law law = Law::compress;
        DynamicsCurve curve;
        float attack = 0;
        float release = 0;
        /// Detect on the root mean square of each channel rather than on the peak of both.
        bool rms = false;
        float rmsCoefficient = 0;
        /// The curve to fade from over the first chunk, or none.
        const DynamicsCurve* fadeFrom = nullptr;
    };

    explicit DynamicsCore(int maxFrames);
    DynamicsCore(const DynamicsCore&) = delete;
    DynamicsCore& operator=(const DynamicsCore&) = delete;

    // Real-time. Clears the envelope and the running mean squares.
    void clear();
    /// Real-time. Scales `frames` frames of `buffer` by the curve applied to the level of `detector`
    /// (which may be `buffer` itself), in chunks of at most `maxFrames`; returns the block's most
    /// negative curve value before makeup, 0 at most.
    float process(StereoBuffer& buffer, const StereoBuffer& detector, int frames, const Block& block);

    int maxFrames() const { return maxFrames_; }
    float envelope() const { return env_; }

private:
    void curveOf(const float* levels, int count, Law law, const DynamicsCurve& curve, float* into) const;

    int maxFrames_;
    std::unique_ptr<float[]> level_;
    std::unique_ptr<float[]> curve_;
    std::unique_ptr<float[]> curveOld_;
    float y1_ = 0;
    float env_ = 0;
    float msL_ = 0;
    float msR_ = 0;
};

} // namespace divezuz
