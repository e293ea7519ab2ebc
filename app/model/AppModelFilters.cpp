/*
 * Stores which source's audio filters are shown and replaces a source's filter list through a
 * collection edit, then gives the stored source to the engine.
 */
#include "app/model/AppModel.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <algorithm>

namespace divezuz {

void AppModel::setAudioFiltersSourceID(std::optional<Uuid> id) {
    assign(audioFiltersSourceID_, id, ModelChange::view);
}

void AppModel::updateSourceAudioFilters(const Uuid& source, std::vector<AudioFilterSpec> filters,
                                        std::string label, std::optional<std::string> key) {
    auto next = *collection_;
    auto it = std::ranges::find(next.sources, source, &SourceDescriptor::id);
    if (it == next.sources.end()) return;
    // An empty list is stored as nullopt, so having no filters has a single form in the document.
    it->audioFilters = filters.empty() ? std::nullopt : std::optional(std::move(filters));
    editCollection(std::move(next), {std::move(label), std::move(key)});
    // The mixer rebuilds the chain now, also when the document already held this list.
    if (const SourceDescriptor* stored = collection_->source(source)) engine_->updateAudio(*stored);
}

} // namespace divezuz
