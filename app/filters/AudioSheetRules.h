#pragma once
/// The audio filters sheet's words and choices: kind names and help lines in this platform's words,
/// which kinds show a gain-reduction readout, and which sources may drive a compressor.

#include "VavirAzozuzOda/model/AudioFilterSpec.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <string>
#include <string_view>
#include <vector>

namespace divezuz::filters {

/// The kind's name as the sheet writes it: hosted effects are "Plug-in".
std::string_view audioKindName(AudioFilterKind kind);
std::string_view audioHelpLine(AudioFilterKind kind);
/// The line under the noise suppression settings.
std::string_view voiceIsolationLine(bool available);
/// Gate, suppression, compressor, limiter and expander show how much they reduce.
bool showsReduction(AudioFilterKind kind);
/// A new filter with every setting at its default: named after the plug-in it hosts, else its kind.
AudioFilterSpec newAudioFilter(AudioFilterKind kind, std::optional<AudioUnitRef> plugin = std::nullopt);
/// Sources with sound other than `source`, in collection order.
std::vector<const SourceDescriptor*> sidechainCandidates(const SceneCollection& collection,
                                                         const Uuid& source);

} // namespace divezuz::filters
