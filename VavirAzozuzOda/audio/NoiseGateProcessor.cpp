/*
 * Tracks the louder channel with a decaying envelope and ramps one gain for both channels, so the
 * stereo image stays put. `update` and `reset` hand their work over through real-time cells, and
 * `process` picks it up at the start of a block. Envelope, gain, open state and hold count carry
 * over from block to block and belong to the audio thread.
 */
#include "VavirAzozuzOda/audio/NoiseGateProcessor.h"

#include "VavirAzozuzOda/audio/DSP.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

NoiseGateProcessor::NoiseGateProcessor(const Uuid& id, double sampleRate, int)
    : id_(id), sampleRate_(static_cast<float>(sampleRate)),
      // A 5 ms release of the detector, so the gate follows speech without chattering on each cycle.
      detectorDecay_(std::exp(-1.0f / (0.0050000004f * static_cast<float>(sampleRate)))) {}

GateParams NoiseGateProcessor::paramsFor(const AudioFilterSpec& spec) const {
    const auto stepFor = [this](double ms) {
        const float frames = static_cast<float>(ms) * 0.001f * sampleRate_;
        // The step is the gain change per sample: 10 ms at 48 kHz is 480 frames, so 1/480. One
        // frame or less jumps straight to the end of the ramp.
        return frames <= 1 ? 1.0f : 1.0f / frames;
    };
    GateParams p;
    p.open = DSP::dbToGain(static_cast<float>(spec.value("openThreshold")));
    p.close = DSP::dbToGain(static_cast<float>(spec.value("closeThreshold")));
    p.attackStep = stepFor(spec.value("attack"));
    p.releaseStep = stepFor(spec.value("release"));
    p.holdSamples = std::llround(spec.value("hold") * 0.001 * static_cast<double>(sampleRate_));
    return p;
}

void NoiseGateProcessor::update(const AudioFilterSpec& spec) {
    params_.write(paramsFor(spec));
}

void NoiseGateProcessor::reset() {
    // The gate state is cleared later, by the next `process` call with frames; an empty block
    // leaves the request pending.
    resetRequest_.request();
    reduction_.setValue(0);
}

// Real-time: no allocation, no locks, no waiting.
void NoiseGateProcessor::process(StereoBuffer& buffer, int n, AudioProcessContext&) {
    if (n <= 0) return;
    if (resetRequest_.take()) {
        env_ = gain_ = 0;
        isOpen_ = false;
        held_ = 0;
    }
    // Settings are taken once per block, so its samples share the same thresholds and steps.
    if (auto record = params_.take()) current_ = *record;
    const GateParams p = current_;
    float env = env_, gain = gain_;
    bool open = isOpen_;
    std::int64_t held = held_;
    float smallest = 1;
    for (int i = 0; i < n; ++i) {
        const float peak = std::max(std::abs(buffer.left[i]), std::abs(buffer.right[i]));
        env = std::max(peak, env * detectorDecay_);
        if (open) {
            // An envelope between the two thresholds leaves the gate as it is, provided close lies
            // below open.
            if (env < p.close) {
                held += 1;
                // With `holdSamples` at 3, two samples below the threshold still hold the gate
                // open and the third closes it. Zero closes it on the first.
                if (held < p.holdSamples) {
                    gain = std::min(1.0f, gain + p.attackStep);
                } else {
                    open = false;
                    gain = std::max(0.0f, gain - p.releaseStep);
                }
            } else {
                held = 0;
                gain = std::min(1.0f, gain + p.attackStep);
            }
        } else if (env > p.open) {
            open = true;
            held = 0;
            gain = std::min(1.0f, gain + p.attackStep);
        } else {
            gain = std::max(0.0f, gain - p.releaseStep);
        }
        buffer.left[i] *= gain;
        buffer.right[i] *= gain;
        smallest = std::min(smallest, gain);
    }
    // A non-finite envelope would carry into later blocks, and a tiny one would decay into slow
    // denormal numbers, so both restart at zero.
    env_ = (!std::isfinite(env) || std::abs(env) < 1e-25f) ? 0.0f : env;
    gain_ = std::isfinite(gain) ? gain : 0.0f;
    isOpen_ = open;
    held_ = held;
    // The meter gets the deepest reduction within the block, limited to -96 dB.
    reduction_.setValue(std::max(DSP::gainToDB(smallest), -96.0f));
}

} // namespace divezuz
