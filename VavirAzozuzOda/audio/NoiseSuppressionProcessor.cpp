#include "VavirAzozuzOda/audio/NoiseSuppressionProcessor.h"

namespace divezuz {

NoiseSuppressionProcessor::NoiseSuppressionProcessor(const Uuid& id, double sampleRate, int maxFrames)
    : id_(id), spectral_(id, sampleRate, maxFrames),
      isolation_(SoundIsolationProcessor::isAvailable()
                     ? std::make_unique<SoundIsolationProcessor>(id, sampleRate, maxFrames)
                     : nullptr) {}

void NoiseSuppressionProcessor::update(const AudioFilterSpec& spec) {
    const auto method = static_cast<long long>(spec.value("method"));
    const bool isolate = (method == 0 || method == 1) && isolation_;
    // Both stay configured, so whichever stands in has current settings.
    spectral_.update(spec);
    if (isolation_) isolation_->update(spec);
    useIsolation_.setValue(isolate ? 1 : 0);
}

bool NoiseSuppressionProcessor::isolationRuns() const {
    return useIsolation_.value() == 1 && isolation_ && isolation_->isReady();
}

// Real-time.
void NoiseSuppressionProcessor::process(StereoBuffer& buffer, int frames, AudioProcessContext& context) {
    if (frames <= 0) return;
    const Route route = isolationRuns() ? Route::isolation : Route::spectral;
    // The processor taking over starts from a clean stream: audio it buffered before it stood
    // aside must not play again. Both resets only raise flags taken at the start of the render.
    if (lastRoute_ != Route::none && route != lastRoute_) {
        if (route == Route::spectral)
            spectral_.reset();
        else
            isolation_->requestResetFromAudioThread();
    }
    lastRoute_ = route;
    if (route == Route::isolation)
        isolation_->process(buffer, frames, context);
    else
        spectral_.process(buffer, frames, context);
}

void NoiseSuppressionProcessor::reset() {
    spectral_.reset();
    if (isolation_) isolation_->reset();
}

float NoiseSuppressionProcessor::gainReductionDB() const {
    return useIsolation_.value() == 0 ? spectral_.gainReductionDB() : 0.0f;
}

int NoiseSuppressionProcessor::latencyFrames() const {
    return isolationRuns() ? isolation_->latencyFrames() : spectral_.latencyFrames();
}

std::string_view NoiseSuppressionProcessor::activeMethod() const {
    return useIsolation_.value() == 1 ? "Voice Isolation" : "Spectral (built-in)";
}

} // namespace divezuz
