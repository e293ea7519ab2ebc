/*
 * One field list for each type drives both decoding and encoding, so a key or member changed in
 * the list changes in both directions at once. Decoding passes the strict reading mode and hands
 * back either a whole value or a JsonError.
 */
#include "VavirAzozuzOda/compositor/CompositorJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// The object is taken as auto&, so the same list binds to a const config when writing and to a
// mutable one when reading.
constexpr auto canvasConfigFields = [](auto& io, auto& c) {
    io.field("width", c.width);
    io.field("height", c.height);
    io.field("fps", c.fps);
};

// A statistic missing from this list is neither written nor read.
constexpr auto compositorStatsFields = [](auto& io, auto& s) {
    io.field("framesRendered", s.framesRendered);
    io.field("lateFramesSkipped", s.lateFramesSkipped);
    io.field("duplicatedFrames", s.duplicatedFrames);
    io.field("maxRenderMs", s.maxRenderMs);
    io.field("maxHandlersMs", s.maxHandlersMs);
    io.field("avgRenderMs", s.avgRenderMs);
    io.field("tickJitterP99Ms", s.tickJitterP99Ms);
    io.field("viewFramesRendered", s.viewFramesRendered);
    io.field("avgViewRenderMs", s.avgViewRenderMs);
};
} // namespace

std::expected<CanvasConfig, JsonError> decodeCanvasConfig(const Json& value) {
    return json::readFields<CanvasConfig>(value, canvasConfigFields, json::Reading::strict);
}
Json toJson(const CanvasConfig& config) {
    return json::writeFields(config, canvasConfigFields);
}

std::expected<CompositorStats, JsonError> decodeCompositorStats(const Json& value) {
    return json::readFields<CompositorStats>(value, compositorStatsFields, json::Reading::strict);
}
Json toJson(const CompositorStats& stats) {
    return json::writeFields(stats, compositorStatsFields);
}

} // namespace divezuz
