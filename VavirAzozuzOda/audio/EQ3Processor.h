#pragma once
/// Three-band equaliser (low shelf, mid peak, high shelf) in double precision that glides between
/// settings over 10 ms instead of jumping.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/EQDesign.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/RTParameters.h"

#include <array>

namespace divezuz {

class EQ3Processor : public AudioFilterProcessor {
public:
    EQ3Processor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::eq3; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override { resetRequest_.request(); }

    /// Frames of one glide: 10 ms in whole 16-frame steps.
    int rampFrames() const { return rampFrames_; }
    static EQSettings settingsOf(const AudioFilterSpec& spec);

private:
    using State = std::array<double, 8>;
    void setCoefficients(const EQCoefficients& c);
    void filter(float* samples, int count, State& state) const;
    static void clean(State& state);

    Uuid id_;
    double sampleRate_;
    int rampFrames_;
    RTParameters<EQTarget> params_{EQTarget{}};
    RTRequest resetRequest_;
    std::array<double, 15> coefs_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    State stateL_{};
    State stateR_{};
    EQTarget target_;
    EQSettings from_;
    EQSettings now_;
    int rampPos_ = 0;
    bool ramping_ = false;
    bool primed_ = false;
};

} // namespace divezuz
