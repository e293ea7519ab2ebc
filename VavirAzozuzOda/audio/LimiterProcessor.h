#pragma once
/// Look-ahead peak limiter: keeps stereo audio at or below a ceiling, reporting its gain reduction
/// and its look-ahead as latency.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/LimiterCore.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/RTParameters.h"

namespace divezuz {

class LimiterProcessor : public AudioFilterProcessor {
public:
    LimiterProcessor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::limiter; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override;
    float gainReductionDB() const override { return reduction_.value(); }
    int latencyFrames() const override { return static_cast<int>(latency_.value()); }
    /// Audio thread: the last block came in and went out as nothing but +0.
    bool passedSilence() const { return core_.passedSilence(); }

    /// Largest look-ahead in frames (10 ms).
    std::int64_t maxDelay() const { return maxDelay_; }

private:
    Uuid id_;
    double sampleRate_;
    std::int64_t maxDelay_;
    RTParameters<LimiterParams> params_;
    RTRequest resetRequest_;
    RTFloat reduction_{0};
    RTInt latency_{0};
    LimiterCore core_;
    LimiterParams current_;
    bool primed_ = false;
};

} // namespace divezuz
