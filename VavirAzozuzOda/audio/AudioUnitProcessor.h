#pragma once
/// The processor of a hosted plug-in filter. No plug-in host is available in this build, so no unit
/// is ever published and the filter leaves the audio untouched.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"

namespace divezuz {

class AudioUnitProcessor : public AudioFilterProcessor {
public:
    AudioUnitProcessor(const Uuid& id, double sampleRate, int maxFrames);

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::audioUnit; }
    void update(const AudioFilterSpec&) override {}
    // Real-time: nothing published, nothing to do.
    void process(StereoBuffer&, int, AudioProcessContext&) override {}
    void reset() override {}

    double sampleRate() const { return sampleRate_; }
    int maxFrames() const { return maxFrames_; }

private:
    Uuid id_;
    double sampleRate_;
    int maxFrames_;
};

} // namespace divezuz
