#pragma once
/// Makes the running processor of an audio filter, already configured from it.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"

#include <memory>

namespace divezuz::AudioFilterFactory {

/// Never fails and ignores `enabled`: which filters run is the mixer's business. Control side only.
std::shared_ptr<AudioFilterProcessor> make(const AudioFilterSpec& spec, double sampleRate, int maxFrames);

} // namespace divezuz::AudioFilterFactory
