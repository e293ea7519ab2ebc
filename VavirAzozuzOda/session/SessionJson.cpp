/*
 * One field list drives both directions: decoding and encoding hand the same list to the JSON
 * helpers, so the keys read and the keys written can't drift apart.
 */
#include "VavirAzozuzOda/session/SessionJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// A key added here is written by toJson and also demanded by the strict decode, so logs written
// without it would no longer decode.
constexpr auto encoderStatsFields = [](auto& io, auto& s) {
    io.field("id", s.id);
    io.field("summary", s.summary);
    io.field("framesIn", s.framesIn);
    io.field("framesOut", s.framesOut);
    io.field("keyframes", s.keyframes);
    io.field("errors", s.errors);
    io.field("outputKbps", s.outputKbps);
    io.field("droppedBeforeEncode", s.droppedBeforeEncode);
    io.field("maxSubmitMs", s.maxSubmitMs);
    io.field("fps", s.fps);
    io.field("queueDepth", s.queueDepth);
    io.field("users", s.users);
};
} // namespace

std::expected<EncoderStats, JsonError> decodeEncoderStats(const Json& value) {
    return json::readFields<EncoderStats>(value, encoderStatsFields, json::Reading::strict);
}
Json toJson(const EncoderStats& stats) {
    return json::writeFields(stats, encoderStatsFields);
}

} // namespace divezuz
