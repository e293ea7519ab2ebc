#pragma once
/// The processor of a noise-suppression filter: routes each block to voice isolation when it is
/// selected and ready, and to the built-in spectral suppressor otherwise.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/SoundIsolationProcessor.h"
#include "VavirAzozuzOda/audio/SpectralNoiseSuppressor.h"

#include <memory>
#include <string_view>

namespace divezuz {

class NoiseSuppressionProcessor : public AudioFilterProcessor {
public:
    NoiseSuppressionProcessor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::noiseSuppression; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override;
    float gainReductionDB() const override;
    int latencyFrames() const override;

    /// The selection, not whether voice isolation has finished loading.
    std::string_view activeMethod() const;
    SpectralNoiseSuppressor& spectral() { return spectral_; }
    /// None where voice isolation cannot run.
    SoundIsolationProcessor* isolation() { return isolation_.get(); }

private:
    enum class Route { none, spectral, isolation };
    bool isolationRuns() const;

    Uuid id_;
    SpectralNoiseSuppressor spectral_;
    std::unique_ptr<SoundIsolationProcessor> isolation_;
    RTInt useIsolation_{0};
    /// Audio thread only: which processor had the previous block.
    Route lastRoute_ = Route::none;
};

} // namespace divezuz
