#pragma once
/// Copies a running plug-in's complete state into its filter in the document: one undo step when the
/// state differs from what the filter held, nothing otherwise.

#include "VavirAzozuzOda/model/AudioFilterSpec.h"

#include <memory>

namespace divezuz {
class AppModel;
class AudioUnitProcessor;
} // namespace divezuz

namespace divezuz::filters {

/// The plug-in processor running `filter` of `source`, or null.
std::shared_ptr<AudioUnitProcessor> pluginProcessor(AppModel& model, const Uuid& source, const Uuid& filter);

/// `known` is the filter as the editor last saw it: a state equal to its saved one is not written.
void savePluginState(AppModel& model, const Uuid& source, const AudioFilterSpec& known);

} // namespace divezuz::filters
