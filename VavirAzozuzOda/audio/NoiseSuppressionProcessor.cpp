#include "VavirAzozuzOda/audio/NoiseSuppressionProcessor.h"

namespace divezuz {

NoiseSuppressionProcessor::NoiseSuppressionProcessor(const Uuid& id, double sampleRate, int maxFrames)
    : id_(id), spectral_(id, sampleRate, maxFrames) {}

void NoiseSuppressionProcessor::update(const AudioFilterSpec& spec) {
    // Voice isolation is not available in this build: every method runs the spectral suppressor.
    spectral_.update(spec);
    useIsolation_.setValue(0);
}

// Real-time.
void NoiseSuppressionProcessor::process(StereoBuffer& buffer, int frames, AudioProcessContext& context) {
    spectral_.process(buffer, frames, context);
}

void NoiseSuppressionProcessor::reset() {
    spectral_.reset();
}

float NoiseSuppressionProcessor::gainReductionDB() const {
    return useIsolation_.value() == 0 ? spectral_.gainReductionDB() : 0.0f;
}

int NoiseSuppressionProcessor::latencyFrames() const {
    return spectral_.latencyFrames();
}

std::string_view NoiseSuppressionProcessor::activeMethod() const {
    return useIsolation_.value() == 1 ? "Voice Isolation" : "Spectral (built-in)";
}

} // namespace divezuz
