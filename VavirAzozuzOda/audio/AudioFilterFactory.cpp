/*
 * Picks a processor class by the filter's kind, builds it, and passes it the filter's settings
 * before handing it out. The mixer comes here when a strip has no processor with that identifier
 * and kind; otherwise it updates the one it has.
 */
#include "VavirAzozuzOda/audio/AudioFilterFactory.h"

#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"
#include "VavirAzozuzOda/audio/CompressorProcessor.h"
#include "VavirAzozuzOda/audio/EQ3Processor.h"
#include "VavirAzozuzOda/audio/ExpanderProcessor.h"
#include "VavirAzozuzOda/audio/GainProcessor.h"
#include "VavirAzozuzOda/audio/LimiterProcessor.h"
#include "VavirAzozuzOda/audio/NoiseGateProcessor.h"
#include "VavirAzozuzOda/audio/NoiseSuppressionProcessor.h"

namespace divezuz::AudioFilterFactory {

namespace {
std::shared_ptr<AudioFilterProcessor> construct(const AudioFilterSpec& spec, double fs, int maxFrames) {
    switch (spec.kind) {
    case AudioFilterKind::gain:
        return std::make_shared<GainProcessor>(spec.id, fs, maxFrames);
    case AudioFilterKind::noiseGate:
        return std::make_shared<NoiseGateProcessor>(spec.id, fs, maxFrames);
    case AudioFilterKind::noiseSuppression:
        return std::make_shared<NoiseSuppressionProcessor>(spec.id, fs, maxFrames);
    case AudioFilterKind::compressor:
        return std::make_shared<CompressorProcessor>(spec.id, fs, maxFrames);
    case AudioFilterKind::expander:
        return std::make_shared<ExpanderProcessor>(spec.id, fs, maxFrames);
    case AudioFilterKind::limiter:
        return std::make_shared<LimiterProcessor>(spec.id, fs, maxFrames);
    case AudioFilterKind::eq3:
        return std::make_shared<EQ3Processor>(spec.id, fs, maxFrames);
    // Shares the return below with any value outside the enumerators, so every path yields a
    // processor.
    case AudioFilterKind::audioUnit:
        break;
    }
    return std::make_shared<AudioUnitProcessor>(spec.id, fs, maxFrames);
}
} // namespace

std::shared_ptr<AudioFilterProcessor> make(const AudioFilterSpec& spec, double sampleRate, int maxFrames) {
    auto processor = construct(spec, sampleRate, maxFrames);
    // The constructor receives just the identifier, rate and block size, so the settings must
    // follow here, before the mixer puts the processor in a chain the audio thread can run.
    processor->update(spec);
    return processor;
}

} // namespace divezuz::AudioFilterFactory
