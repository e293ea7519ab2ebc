#include "VavirAzozuzOda/output/OutputJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
constexpr auto outputStatsFields = [](auto& io, auto& s) {
    io.field("id", s.id);
    io.field("name", s.name);
    io.field("platform", s.platform);
    io.field("state", s.state, decodeOutputState);
    io.field("bitrateKbps", s.bitrateKbps);
    io.field("bitrate10sKbps", s.bitrate10sKbps);
    io.field("bitrate60sKbps", s.bitrate60sKbps);
    io.field("limitKbps", s.limitKbps);
    io.field("epochSeconds", s.epochSeconds);
    io.field("fps", s.fps);
    io.field("framesSent", s.framesSent);
    io.field("droppedFrames", s.droppedFrames);
    io.field("skippedBeforeKeyFrame", s.skippedBeforeKeyFrame);
    io.field("framesHanded", s.framesHanded);
    io.field("droppedPercent", s.droppedPercent);
    io.field("droppedAudio", s.droppedAudio);
    io.field("queueMs", s.queueMs);
    io.field("inFlightBytes", s.inFlightBytes);
    io.field("rttMs", s.rttMs);
    io.field("sendLatencyP50Ms", s.sendLatencyP50Ms);
    io.field("sendLatencyP95Ms", s.sendLatencyP95Ms);
    io.field("reconnects", s.reconnects);
    io.field("uptimeSeconds", s.uptimeSeconds);
    io.field("bytesSent", s.bytesSent);
    io.field("lastError", s.lastError);
    io.field("sessions", s.sessions);
    io.field("unsentAtStopSeconds", s.unsentAtStopSeconds);
};
} // namespace

std::expected<OutputState, JsonError> decodeOutputState(const Json& value) {
    using Kind = OutputState::Kind;
    auto found = json::readCaseObject<Kind>(value, outputStateKindFromString);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::string_view key = found->key;
    const Json* payload = found->members;
    switch (found->kind) {
    case Kind::reconnecting: {
        auto attempt = json::requireInt(*payload, "attempt");
        if (!attempt) return std::unexpected(json::nestedError(key, std::move(attempt.error())));
        auto inSeconds = json::requireDouble(*payload, "inSeconds");
        if (!inSeconds) return std::unexpected(json::nestedError(key, std::move(inSeconds.error())));
        return OutputState::reconnecting(static_cast<int>(*attempt), *inSeconds);
    }
    case Kind::failed: {
        auto message = json::requireString(*payload, "_0");
        if (!message) return std::unexpected(json::nestedError(key, std::move(message.error())));
        return OutputState::failed(*message);
    }
    case Kind::idle:
        return OutputState::idle();
    case Kind::connecting:
        return OutputState::connecting();
    case Kind::live:
        return OutputState::live();
    case Kind::congested:
        return OutputState::congested();
    case Kind::stalled:
        return OutputState::stalled();
    case Kind::stopped:
        return OutputState::stopped();
    }
    return OutputState::idle();
}

Json toJson(const OutputState& state) {
    Json payload = Json::object();
    if (state.kind() == OutputState::Kind::reconnecting) {
        payload["attempt"] = state.attempt();
        payload["inSeconds"] = state.inSeconds();
    } else if (state.kind() == OutputState::Kind::failed) {
        payload["_0"] = state.message();
    }
    return json::caseObject(state.key(), std::move(payload));
}

std::expected<OutputStats, JsonError> decodeOutputStats(const Json& value) {
    return json::readFields<OutputStats>(value, outputStatsFields, json::Reading::strict);
}
Json toJson(const OutputStats& stats) {
    return json::writeFields(stats, outputStatsFields);
}

} // namespace divezuz
