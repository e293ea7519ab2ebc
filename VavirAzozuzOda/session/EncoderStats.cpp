#include "VavirAzozuzOda/session/EncoderStats.h"

namespace divezuz {

Json EncoderStats::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["summary"] = summary;
    j["framesIn"] = framesIn;
    j["framesOut"] = framesOut;
    j["keyframes"] = keyframes;
    j["errors"] = errors;
    j["outputKbps"] = outputKbps;
    j["droppedBeforeEncode"] = droppedBeforeEncode;
    j["maxSubmitMs"] = maxSubmitMs;
    j["fps"] = fps;
    j["queueDepth"] = queueDepth;
    j["users"] = users;
    return j;
}

std::expected<EncoderStats, JsonError> EncoderStats::fromJson(const Json& value) {
    EncoderStats s;
    auto text = [&](const char* key, std::string& into) -> bool {
        auto r = json::requireString(value, key);
        if (r) into = *r;
        return r.has_value();
    };
    auto integer = [&](const char* key, int& into) -> bool {
        auto r = json::requireInt(value, key);
        if (r) into = static_cast<int>(*r);
        return r.has_value();
    };
    auto number = [&](const char* key, double& into) -> bool {
        auto r = json::requireDouble(value, key);
        if (r) into = *r;
        return r.has_value();
    };
    const char* failed = nullptr;
    if (!text("id", s.id))
        failed = "id";
    else if (!text("summary", s.summary))
        failed = "summary";
    else if (!integer("framesIn", s.framesIn))
        failed = "framesIn";
    else if (!integer("framesOut", s.framesOut))
        failed = "framesOut";
    else if (!integer("keyframes", s.keyframes))
        failed = "keyframes";
    else if (!integer("errors", s.errors))
        failed = "errors";
    else if (!number("outputKbps", s.outputKbps))
        failed = "outputKbps";
    else if (!integer("droppedBeforeEncode", s.droppedBeforeEncode))
        failed = "droppedBeforeEncode";
    else if (!number("maxSubmitMs", s.maxSubmitMs))
        failed = "maxSubmitMs";
    else if (!number("fps", s.fps))
        failed = "fps";
    else if (!integer("queueDepth", s.queueDepth))
        failed = "queueDepth";
    if (failed) {
        auto r = value.is_object() && value.contains(failed) ? JsonError::Kind::wrongType
                                                             : JsonError::Kind::missingKey;
        return std::unexpected(JsonError{r, failed, {}, 0, 0});
    }
    const auto users = value.find("users");
    if (users == value.end() || !users->is_array())
        return std::unexpected(
            JsonError{users == value.end() ? JsonError::Kind::missingKey : JsonError::Kind::wrongType,
                      "users",
                      {},
                      0,
                      0});
    for (const auto& u : *users) {
        if (!u.is_string()) return std::unexpected(JsonError{JsonError::Kind::wrongType, "users", {}, 0, 0});
        s.users.push_back(u.get<std::string>());
    }
    return s;
}

std::string userLabel(const std::string& user) {
    if (user.starts_with("dest:")) return "stream";
    if (user.starts_with("rec")) return "record";
    if (user.starts_with("replay")) return "replay";
    return user;
}

} // namespace divezuz
