/*
 * Finds the processor behind a filter and copies its state into the stored chain, giving up
 * without a change as soon as a piece is absent.
 */
#include "app/filters/PluginState.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "app/filters/PluginEditorRules.h"
#include "app/model/AppModel.h"

#include <algorithm>

namespace divezuz::filters {

std::shared_ptr<AudioUnitProcessor> pluginProcessor(AppModel& model, const Uuid& source, const Uuid& filter) {
    // The cast gives null for a processor of another kind too.
    return std::dynamic_pointer_cast<AudioUnitProcessor>(model.engine().mixer().processor(source, filter));
}

void savePluginState(AppModel& model, const Uuid& source, const AudioFilterSpec& known) {
    auto processor = pluginProcessor(model, source, known.id);
    if (!processor || !processor->isReady()) return;
    auto state = processor->fullState();
    if (!state) return;
    if (known.audioUnit && known.audioUnit->state == state) return;
    const SourceDescriptor* stored = model.collection().source(source);
    if (!stored || !stored->audioFilters) return;
    // The edit starts from the chain stored now and replaces only the state, so other changes made
    // since the caller read its spec are kept.
    auto filters = *stored->audioFilters;
    auto it = std::ranges::find(filters, known.id, &AudioFilterSpec::id);
    if (it == filters.end() || !it->audioUnit) return;
    it->audioUnit->state = std::move(state);
    model.updateSourceAudioFilters(source, std::move(filters), pluginSettingsLabel);
}

} // namespace divezuz::filters
