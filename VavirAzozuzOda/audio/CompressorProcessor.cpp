/*
 * Turns compressor settings into a gain curve and smoothing factors and applies them block by
 * block through the shared dynamics engine. The update call converts the user's values into one
 * plain record and writes it to a parameter cell; process takes that record, chooses the signal to
 * listen to and publishes the deepest reduction the engine reports. A reset only raises a request,
 * so the envelope is cleared by process itself at its next non-empty block.
 */
#include "VavirAzozuzOda/audio/CompressorProcessor.h"

#include "VavirAzozuzOda/audio/DSP.h"

#include <algorithm>

namespace divezuz {

CompressorProcessor::CompressorProcessor(const Uuid& id, double sampleRate, int maxFrames)
    : id_(id), sampleRate_(static_cast<float>(sampleRate)), core_(maxFrames) {}

void CompressorProcessor::update(const AudioFilterSpec& spec) {
    CompressorParams p;
    p.thresholdDB = static_cast<float>(spec.value("threshold"));
    p.makeupDB = static_cast<float>(spec.value("outputGain"));
    // A ratio below 1 counts as 1, which gives slope 0 and no compression. A ratio of 4 gives 1 -
    // 1/4 = 0.75, so a level 12 dB over the threshold is lowered by 9 dB.
    p.slope = static_cast<float>(1.0 - 1.0 / std::max(spec.value("ratio"), 1.0));
    p.attack = DSP::coefficient(static_cast<float>(spec.value("attack")), sampleRate_);
    p.release = DSP::coefficient(static_cast<float>(spec.value("release")), sampleRate_);
    p.hasSidechain = spec.sidechainSourceID.has_value();
    if (spec.sidechainSourceID) p.sidechain = spec.sidechainSourceID->bytes();
    params_.write(p);
}

void CompressorProcessor::reset() {
    resetRequest_.request();
    reduction_.setValue(0);
}

// Real-time: no allocation, no locks, no waiting.
void CompressorProcessor::process(StereoBuffer& buffer, int frames, AudioProcessContext& context) {
    if (frames <= 0) return;
    if (resetRequest_.take()) core_.clear();
    // Copied before a new record overwrites current_, because the fade starts from this curve. The
    // first record has no predecessor in use and applies without a fade.
    DynamicsCurve old{current_.thresholdDB, current_.slope, current_.makeupDB};
    bool fade = false;
    if (auto record = params_.take()) {
        fade = primed_;
        current_ = *record;
        primed_ = true;
    }

    // A sidechain that is missing, silent this block for want of a buffer, or too short leaves the
    // compressor listening to its own input.
    const StereoBuffer* detector = &buffer;
    // Lives outside the branch because detector may point into it until the engine has run.
    std::optional<StereoBuffer> side;
    if (current_.hasSidechain) {
        side = context.sidechain(Uuid(current_.sidechain));
        if (side && side->capacity >= frames && side->left && side->right) detector = &*side;
    }

    DynamicsCore::Block block;
    block.law = DynamicsCore::Law::compress;
    block.curve = {current_.thresholdDB, current_.slope, current_.makeupDB};
    block.attack = current_.attack;
    block.release = current_.release;
    block.fadeFrom = fade ? &old : nullptr;
    reduction_.setValue(core_.process(buffer, *detector, frames, block));
}

} // namespace divezuz
