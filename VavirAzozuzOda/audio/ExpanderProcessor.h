/*
 * Keeps the expander's settings, its engine and the cells that link its callers to the audio
 * thread. Settings and reset requests travel towards process, which alone touches the engine after
 * construction; the gain reduction travels back for display.
 */
#pragma once
/// Downward expander: attenuates the source below its threshold, detecting by RMS or by peak.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/DynamicsCore.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/RTParameters.h"

namespace divezuz {

struct ExpanderParams {
    float thresholdDB = -40;
    // Ratio minus 1, so this default stands for 2:1.
    float slope = 1;
    float makeupDB = 0;
    // Attack and release are per-sample factors, not milliseconds; 0 follows the level without
    // smoothing.
    float attack = 0;
    float release = 0;
    bool rms = true;
};

class ExpanderProcessor : public AudioFilterProcessor {
public:
    ExpanderProcessor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::expander; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override;
    float gainReductionDB() const override { return reduction_.value(); }

    /// The RMS detector's one-pole factor, 2^(-100 / sampleRate).
    float rmsCoefficient() const { return rmsCoefficient_; }

private:
    Uuid id_;
    float sampleRate_;
    float rmsCoefficient_;
    DynamicsCore core_;
    RTParameters<ExpanderParams> params_{ExpanderParams{}};
    RTRequest resetRequest_;
    RTFloat reduction_{0};
    // The record process is working with; update writes to params_ and leaves this one alone.
    ExpanderParams current_;
    // False until the first record is taken, so that one does not fade in from the default curve.
    bool primed_ = false;
};

} // namespace divezuz
