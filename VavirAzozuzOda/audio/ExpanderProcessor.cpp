/*
 * Prepares expansion settings for the shared dynamics engine and runs it with the buffer as its
 * own detector. The update call leaves a converted record, which process takes at the start of a
 * block and fades to from the previous curve. A reset zeroes the published reduction at once, but
 * the envelope waits for process to clear it.
 */
#include "VavirAzozuzOda/audio/ExpanderProcessor.h"

#include "VavirAzozuzOda/audio/DSP.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

// The mean square's old content halves every sampleRate / 100 samples, which is 10 ms; at 48000 Hz
// the factor is 2^(-1/480), about 0.99856.
ExpanderProcessor::ExpanderProcessor(const Uuid& id, double sampleRate, int maxFrames)
    : id_(id), sampleRate_(static_cast<float>(sampleRate)),
      rmsCoefficient_(std::pow(2.0f, -100.0f / static_cast<float>(sampleRate))), core_(maxFrames) {}

void ExpanderProcessor::update(const AudioFilterSpec& spec) {
    ExpanderParams p;
    p.thresholdDB = static_cast<float>(spec.value("threshold"));
    p.makeupDB = static_cast<float>(spec.value("outputGain"));
    // The slope counts extra decibels of cut per decibel below the threshold: ratio 3 gives 2, so
    // 5 dB below means -10 dB. Ratios under 1 count as 1 and expand nothing.
    p.slope = static_cast<float>(std::max(spec.value("ratio"), 1.0) - 1.0);
    p.attack = DSP::coefficient(static_cast<float>(spec.value("attack")), sampleRate_);
    p.release = DSP::coefficient(static_cast<float>(spec.value("release")), sampleRate_);
    p.rms = spec.value("detector") < 0.5;
    params_.write(p);
}

void ExpanderProcessor::reset() {
    resetRequest_.request();
    reduction_.setValue(0);
}

// Real-time: no allocation, no locks, no waiting.
void ExpanderProcessor::process(StereoBuffer& buffer, int frames, AudioProcessContext&) {
    if (frames <= 0) return;
    if (resetRequest_.take()) core_.clear();
    // Must be read before current_ is replaced, since the engine fades from it.
    DynamicsCurve old{current_.thresholdDB, current_.slope, current_.makeupDB};
    bool fade = false;
    if (auto record = params_.take()) {
        fade = primed_;
        current_ = *record;
        primed_ = true;
    }
    DynamicsCore::Block block;
    block.law = DynamicsCore::Law::expand;
    block.curve = {current_.thresholdDB, current_.slope, current_.makeupDB};
    block.attack = current_.attack;
    block.release = current_.release;
    block.rms = current_.rms;
    block.rmsCoefficient = rmsCoefficient_;
    block.fadeFrom = fade ? &old : nullptr;
    reduction_.setValue(core_.process(buffer, buffer, frames, block));
}

} // namespace divezuz
