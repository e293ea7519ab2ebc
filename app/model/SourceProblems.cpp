/*
 * Turns the state of live sources and filter files into sentences for the user. Both listing
 * functions walk the collection in order and look up each source's live object in the engine by
 * identifier. A source without a live object can still have a filter problem, but never a page
 * stop.
 */
#include "app/model/SourceProblems.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "VavirAzozuzOda/sources/SourceProblemReporter.h"

#include <fmt/format.h>

namespace divezuz {

std::optional<std::string> sourceProblem(const SourceDescriptor& source, const VideoSource* live) {
    // A dynamic_cast of null gives null, so a source that is not live, or whose type reports no
    // problems, goes straight on to its filters.
    if (const auto* reporter = dynamic_cast<const SourceProblemReporter*>(live))
        if (auto said = reporter->problem()) return said;
    if (!source.filters) return std::nullopt;
    for (const FilterSpec& filter : *source.filters) {
        if (!filter.enabled || !filter.file) continue;
        const FilterFileStatus status = FilterChain::fileStatus(filter);
        // Only a failed file ends the search; with any other status the next filter gets its turn.
        if (status.kind != FilterFileStatus::Kind::failed) continue;
        // The source still shows, without this filter's effect.
        return fmt::format("The filter “{}” has no effect: “{}”: {}",
                           filter.name.empty() ? std::string(displayName(filter.kind)) : filter.name,
                           filter.file->fileName(), status.message);
    }
    return std::nullopt;
}

std::vector<SourceProblem> sourceProblems(const SceneCollection& collection, const MediaEngine& engine) {
    std::vector<SourceProblem> problems;
    for (const SourceDescriptor& source : collection.sources) {
        // Holding the shared pointer keeps the source alive while its raw pointer is examined.
        const auto live = engine.videoSource(source.id);
        if (auto sentence = sourceProblem(source, live.get()))
            problems.push_back({source.id, source.name, std::move(*sentence)});
    }
    return problems;
}

std::vector<PageMemoryStop> pageMemoryStops(const SceneCollection& collection, const MediaEngine& engine) {
    std::vector<PageMemoryStop> stops;
    for (const SourceDescriptor& source : collection.sources) {
        if (source.kind != SourceKind::browser) continue;
        auto page = std::dynamic_pointer_cast<BrowserSource>(engine.videoSource(source.id));
        if (!page) continue;
        const BrowserSourceStats stats = page->store()->stats();
        // The sentence is optional and dereferenced below, so a positive count alone is not
        // enough.
        if (stats.memoryLimitEnds > 0 && stats.memoryEnd)
            stops.push_back({source.id, source.name, stats.memoryLimitEnds, *stats.memoryEnd});
    }
    return stops;
}

} // namespace divezuz
