#pragma once
/// A fixed gain that glides to a new value over one block whenever it changes.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/RTCells.h"

namespace divezuz {

class GainProcessor : public AudioFilterProcessor {
public:
    GainProcessor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::gain; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override { resetRequest_.request(); }

private:
    Uuid id_;
    RTFloat target_{1.0f};
    RTRequest resetRequest_;
    float current_ = 1;
    bool primed_ = false;
};

} // namespace divezuz
