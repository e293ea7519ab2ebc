#pragma once
/// Feed-forward downward compressor with a hard knee, optionally detecting on another source's sound.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/DynamicsCore.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/RTParameters.h"

#include <array>
#include <cstdint>

namespace divezuz {

struct CompressorParams {
    float thresholdDB = -18;
    float slope = 0.9f;
    float makeupDB = 0;
    float attack = 0;
    float release = 0;
    bool hasSidechain = false;
    /// The sidechain source's identifier as raw bytes, so the record stays plain data.
    std::array<std::uint8_t, 16> sidechain{};
};

class CompressorProcessor : public AudioFilterProcessor {
public:
    CompressorProcessor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::compressor; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override;
    float gainReductionDB() const override { return reduction_.value(); }

private:
    Uuid id_;
    float sampleRate_;
    DynamicsCore core_;
    RTParameters<CompressorParams> params_{CompressorParams{}};
    RTRequest resetRequest_;
    RTFloat reduction_{0};
    CompressorParams current_;
    bool primed_ = false;
};

} // namespace divezuz
