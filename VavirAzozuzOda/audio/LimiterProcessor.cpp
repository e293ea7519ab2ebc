/*
 * Settings are converted to gains and frames in update, passed through params_, and picked up at
 * the start of the next processed block, where the core does the limiting. Only process touches
 * the core's signal state, so reset merely leaves a request for it.
 */
#include "VavirAzozuzOda/audio/LimiterProcessor.h"

#include "VavirAzozuzOda/audio/DSP.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

LimiterProcessor::LimiterProcessor(const Uuid& id, double sampleRate, int)
    : id_(id), sampleRate_(sampleRate), maxDelay_(std::llround(sampleRate * 0.01)),
      params_(LimiterParams{0.5011872f, 0, 0}),
      core_(maxDelay_), current_{0.5011872f, DSP::coefficient(60, static_cast<float>(sampleRate)), 0} {}

void LimiterProcessor::update(const AudioFilterSpec& spec) {
    LimiterParams p;
    p.ceiling = DSP::dbToGain(static_cast<float>(spec.value("threshold")));
    p.release = DSP::coefficient(static_cast<float>(spec.value("release")), static_cast<float>(sampleRate_));
    // The core's buffers are sized for maxDelay_, so a longer look-ahead must not get through. At
    // 48000 Hz, 5 ms gives 240 frames and 20 ms is held to 480.
    p.delay =
        std::clamp<std::int64_t>(std::llround(sampleRate_ * spec.value("lookahead") * 0.001), 0, maxDelay_);
    // The mixer reads the new latency at once, before the audio thread has switched over.
    latency_.setValue(p.delay);
    params_.write(p);
}

void LimiterProcessor::reset() {
    resetRequest_.request();
    reduction_.setValue(0);
}

// Real-time: no allocation, no locks, no waiting.
void LimiterProcessor::process(StereoBuffer& buffer, int frames, AudioProcessContext&) {
    if (frames <= 0) return;
    if (resetRequest_.take()) core_.reset(current_.delay + 1);
    if (auto record = params_.take()) {
        // The stored minima depend on ceiling and delay but not on release, so a release change
        // alone needs no rebuild.
        const bool rebuild =
            !primed_ || record->ceiling != current_.ceiling || record->delay != current_.delay;
        current_ = *record;
        if (rebuild) core_.rebuild(current_);
        primed_ = true;
    }
    const float smallest = core_.process(buffer.left, buffer.right, frames, current_);
    reduction_.setValue(std::max(DSP::gainToDB(smallest), -96.0f));
}

} // namespace divezuz
