#include "VavirAzozuzOda/output/OutputStats.h"

#include <limits>

namespace divezuz {

Health OutputStats::health() const {
    using K = OutputState::Kind;
    switch (state.kind()) {
    case K::reconnecting:
    case K::failed:
    case K::stalled:
        return Health::red;
    case K::idle:
    case K::stopped:
        return Health::idle;
    case K::connecting:
        return Health::yellow;
    case K::live:
    case K::congested:
        if (queueMs > 1500 || droppedPercent > 5) return Health::red;
        if (state.kind() == K::congested || droppedPercent > 1 || queueMs > 500) return Health::yellow;
        return Health::green;
    }
    return Health::idle;
}

Json OutputStats::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["platform"] = platform;
    j["state"] = state.toJson();
    j["bitrateKbps"] = bitrateKbps;
    j["bitrate10sKbps"] = bitrate10sKbps;
    j["bitrate60sKbps"] = bitrate60sKbps;
    json::setOptional(j, "limitKbps", limitKbps);
    json::setOptional(j, "epochSeconds", epochSeconds);
    j["fps"] = fps;
    j["framesSent"] = framesSent;
    j["droppedFrames"] = droppedFrames;
    j["droppedPercent"] = droppedPercent;
    j["droppedAudio"] = droppedAudio;
    j["queueMs"] = queueMs;
    j["inFlightBytes"] = inFlightBytes;
    j["rttMs"] = rttMs;
    j["sendLatencyP50Ms"] = sendLatencyP50Ms;
    j["sendLatencyP95Ms"] = sendLatencyP95Ms;
    j["reconnects"] = reconnects;
    j["uptimeSeconds"] = uptimeSeconds;
    j["bytesSent"] = bytesSent;
    json::setOptional(j, "lastError", lastError);
    j["sessions"] = sessions;
    return j;
}

namespace {
// Collects the first failure so that the strict reading stays one statement per member.
struct Reader {
    const Json& obj;
    std::optional<JsonError> error;

    void str(std::string_view key, std::string& out) {
        if (error) return;
        auto v = json::requireString(obj, key);
        v ? void(out = *v) : void(error = v.error());
    }
    void num(std::string_view key, double& out) {
        if (error) return;
        auto v = json::requireDouble(obj, key);
        v ? void(out = *v) : void(error = v.error());
    }
    template <typename I> void integer(std::string_view key, I& out) {
        if (error) return;
        auto v = json::requireInt(obj, key);
        if (!v) {
            error = v.error();
        } else if (*v < std::numeric_limits<I>::min() || *v > std::numeric_limits<I>::max()) {
            error = json::wrongType(key, "an integer in range");
        } else {
            out = static_cast<I>(*v);
        }
    }
};
} // namespace

std::expected<OutputStats, JsonError> OutputStats::fromJson(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::wrongType("", "an object"));
    OutputStats s;
    Reader r{value, std::nullopt};
    r.str("id", s.id);
    r.str("name", s.name);
    r.str("platform", s.platform);
    if (r.error) return std::unexpected(*r.error);
    const Json* state = json::member(value, "state");
    if (!state) return std::unexpected(json::missingKey("state"));
    auto decoded = OutputState::fromJson(*state);
    if (!decoded) return std::unexpected(decoded.error());
    s.state = *decoded;
    r.num("bitrateKbps", s.bitrateKbps);
    r.num("bitrate10sKbps", s.bitrate10sKbps);
    r.num("bitrate60sKbps", s.bitrate60sKbps);
    r.num("fps", s.fps);
    r.integer("framesSent", s.framesSent);
    r.integer("droppedFrames", s.droppedFrames);
    r.num("droppedPercent", s.droppedPercent);
    r.integer("droppedAudio", s.droppedAudio);
    r.num("queueMs", s.queueMs);
    r.integer("inFlightBytes", s.inFlightBytes);
    r.num("rttMs", s.rttMs);
    r.num("sendLatencyP50Ms", s.sendLatencyP50Ms);
    r.num("sendLatencyP95Ms", s.sendLatencyP95Ms);
    r.integer("reconnects", s.reconnects);
    r.num("uptimeSeconds", s.uptimeSeconds);
    r.integer("bytesSent", s.bytesSent);
    r.integer("sessions", s.sessions);
    if (r.error) return std::unexpected(*r.error);
    // The optional members: absent is fine, present but unreadable is not.
    if (json::member(value, "limitKbps")) {
        int limit = 0;
        r.integer("limitKbps", limit);
        s.limitKbps = limit;
    }
    if (json::member(value, "epochSeconds")) {
        double epoch = 0;
        r.num("epochSeconds", epoch);
        s.epochSeconds = epoch;
    }
    if (json::member(value, "lastError")) {
        std::string text;
        r.str("lastError", text);
        s.lastError = text;
    }
    if (r.error) return std::unexpected(*r.error);
    return s;
}

} // namespace divezuz
