/*
 * Converts the statistics to a JSON object and back. Reading is all or nothing: the per-canvas
 * tables are read first, then the single numbers, and the first problem found is returned instead
 * of a partly filled result.
 */
#include "VavirAzozuzOda/compositor/CompositorStats.h"

namespace divezuz {
namespace {

// Tells a missing key apart from one of the wrong type. An empty object is valid and gives an
// empty table, as for a compositor that has not rendered yet, but one value that is not a number
// rejects the whole table.
template <typename T>
std::expected<std::map<std::string, T>, JsonError> readTable(const Json& object, std::string_view key) {
    const Json* member = json::member(object, key);
    if (!member) return std::unexpected(json::missingKey(key));
    if (!member->is_object()) return std::unexpected(json::wrongType(key, "object"));
    std::map<std::string, T> table;
    for (const auto& [name, value] : member->items()) {
        if (!value.is_number()) return std::unexpected(json::wrongType(key, "number"));
        table[name] = value.template get<T>();
    }
    return table;
}

} // namespace

Json toJson(const CompositorStats& stats) {
    return Json{
        {"framesRendered", stats.framesRendered},     {"lateFramesSkipped", stats.lateFramesSkipped},
        {"duplicatedFrames", stats.duplicatedFrames}, {"maxRenderMs", stats.maxRenderMs},
        {"maxHandlersMs", stats.maxHandlersMs},       {"avgRenderMs", stats.avgRenderMs},
        {"tickJitterP99Ms", stats.tickJitterP99Ms},   {"viewFramesRendered", stats.viewFramesRendered},
        {"avgViewRenderMs", stats.avgViewRenderMs}};
}

std::expected<CompositorStats, JsonError> compositorStatsFromJson(const Json& object) {
    CompositorStats stats;
    // Returns the error, or nothing on success, so that calls for tables of different number types
    // can share one list below. The target is assigned only after its whole table was read.
    auto counts = [&](std::string_view key,
                      std::map<std::string, std::int64_t>& into) -> std::optional<JsonError> {
        auto table = readTable<std::int64_t>(object, key);
        if (!table) return table.error();
        into = std::move(*table);
        return std::nullopt;
    };
    auto times = [&](std::string_view key, std::map<std::string, double>& into) -> std::optional<JsonError> {
        auto table = readTable<double>(object, key);
        if (!table) return table.error();
        into = std::move(*table);
        return std::nullopt;
    };
    // The braces run all the reads, left to right, before the loop looks at any result. If both
    // framesRendered and maxRenderMs are bad, the error for framesRendered is reported because it
    // comes first.
    for (auto error :
         {counts("framesRendered", stats.framesRendered),
          counts("lateFramesSkipped", stats.lateFramesSkipped),
          counts("duplicatedFrames", stats.duplicatedFrames), times("maxRenderMs", stats.maxRenderMs),
          times("maxHandlersMs", stats.maxHandlersMs), times("avgRenderMs", stats.avgRenderMs)})
        if (error) return std::unexpected(*error);
    auto jitter = json::requireDouble(object, "tickJitterP99Ms");
    if (!jitter) return std::unexpected(jitter.error());
    auto views = json::requireInt(object, "viewFramesRendered");
    if (!views) return std::unexpected(views.error());
    auto viewMs = json::requireDouble(object, "avgViewRenderMs");
    if (!viewMs) return std::unexpected(viewMs.error());
    // The single numbers are stored only once all three have been read.
    stats.tickJitterP99Ms = *jitter;
    stats.viewFramesRendered = *views;
    stats.avgViewRenderMs = *viewMs;
    return stats;
}

} // namespace divezuz
