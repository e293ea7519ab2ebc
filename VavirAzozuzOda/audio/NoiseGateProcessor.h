#pragma once
/// Mutes a source while it is quiet: separate open and close thresholds, linear attack and release
/// ramps and a hold time.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/RTParameters.h"

#include <cstdint>

namespace divezuz {

struct GateParams {
    float open = 0.050118723f;
    float close = 0.025118863f;
    float attackStep = 1;
    float releaseStep = 1;
    std::int64_t holdSamples = 0;
};

class NoiseGateProcessor : public AudioFilterProcessor {
public:
    NoiseGateProcessor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::noiseGate; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override;
    float gainReductionDB() const override { return reduction_.value(); }

    /// The record `update` would publish for these filter settings, for editors and tests.
    GateParams paramsFor(const AudioFilterSpec& spec) const;

private:
    Uuid id_;
    float sampleRate_;
    float detectorDecay_;
    RTParameters<GateParams> params_{GateParams{}};
    RTRequest resetRequest_;
    RTFloat reduction_{0};
    GateParams current_;
    float env_ = 0;
    float gain_ = 0;
    bool isOpen_ = false;
    std::int64_t held_ = 0;
};

} // namespace divezuz
