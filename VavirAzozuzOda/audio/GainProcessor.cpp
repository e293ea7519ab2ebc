#include "VavirAzozuzOda/audio/GainProcessor.h"

#include "VavirAzozuzOda/audio/DSP.h"

namespace divezuz {

GainProcessor::GainProcessor(const Uuid& id, double, int) : id_(id) {}

void GainProcessor::update(const AudioFilterSpec& spec) {
    target_.setValue(DSP::dbToGain(static_cast<float>(spec.value("gain"))));
}

// Real-time: no allocation, no locks, no waiting.
void GainProcessor::process(StereoBuffer& buffer, int n, AudioProcessContext&) {
    if (n <= 0) return;
    if (resetRequest_.take()) primed_ = false;
    const float t = target_.value();
    if (!primed_) {
        current_ = t;
        primed_ = true;
    }
    if (current_ == t) {
        // Unity that is not changing costs nothing and keeps the samples bit for bit.
        if (t == 1.0f) return;
        for (int i = 0; i < n; ++i) {
            buffer.left[i] *= t;
            buffer.right[i] *= t;
        }
        return;
    }
    const float step = (t - current_) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const float g = current_ + static_cast<float>(i + 1) * step;
        buffer.left[i] *= g;
        buffer.right[i] *= g;
    }
    current_ = t;
}

} // namespace divezuz
