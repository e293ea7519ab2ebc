#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"

namespace divezuz {

AudioUnitProcessor::AudioUnitProcessor(const Uuid& id, double sampleRate, int maxFrames)
    : id_(id), sampleRate_(sampleRate), maxFrames_(maxFrames) {}

} // namespace divezuz
