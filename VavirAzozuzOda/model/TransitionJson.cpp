#include "VavirAzozuzOda/model/ModelJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// A missing id keeps the fresh one a spec starts with, so documents without ids get new ones on
// every load.
constexpr auto transitionSpecFields = [](auto& io, auto& s) {
    io.field("id", s.id);
    io.field("kind", s.kind);
    io.field("durationMs", s.durationMs);
    io.field("direction", s.direction);
    io.field("lumaPattern", s.lumaPattern);
    io.field("lumaSoftness", s.lumaSoftness);
    io.field("lumaInvert", s.lumaInvert);
    io.field("stinger", s.stinger, decodeFileRef);
    io.field("stingerCutMs", s.stingerCutMs);
};

// The quick list is read all or nothing: one element that is no object brings back the defaults.
constexpr auto transitionSettingsFields = [](auto& io, auto& s) {
    io.field("current", s.current, decodeTransitionSpec);
    io.field("quick", s.quick, json::wholeList<TransitionSpec>(decodeTransitionSpec));
};
} // namespace

std::expected<TransitionSpec, JsonError> decodeTransitionSpec(const Json& value) {
    return json::readFields<TransitionSpec>(value, transitionSpecFields, json::Reading::lenient);
}
Json toJson(const TransitionSpec& spec) {
    return json::writeFields(spec, transitionSpecFields);
}

std::expected<TransitionSettings, JsonError> decodeTransitionSettings(const Json& value) {
    return json::readFields<TransitionSettings>(value, transitionSettingsFields, json::Reading::lenient);
}
Json toJson(const TransitionSettings& settings) {
    return json::writeFields(settings, transitionSettingsFields);
}

} // namespace divezuz
