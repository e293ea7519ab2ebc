#include "VavirAzozuzOda/encoding/TrackID.h"

namespace divezuz {

namespace {
constexpr const char* videoKey = "video";
constexpr const char* audioKey = "audio";
constexpr const char* payloadKey = "_0";
} // namespace

std::string TrackID::description() const {
    return (kind == Kind::video ? "video:" : "audio:") + id;
}

Json TrackID::toJson() const {
    return Json::object({{kind == Kind::video ? videoKey : audioKey, Json::object({{payloadKey, id}})}});
}

std::expected<TrackID, JsonError> TrackID::fromJson(const Json& value) {
    const bool video = value.is_object() && value.contains(videoKey);
    const bool audio = value.is_object() && value.contains(audioKey);
    if (video == audio) {
        JsonError error = json::wrongType("", "one case");
        error.detail = std::string(invalidKeyCountMessage);
        return std::unexpected(error);
    }
    const char* key = video ? videoKey : audioKey;
    const Json& payload = value.at(key);
    if (!payload.is_object()) return std::unexpected(json::wrongType(key, "an object"));
    auto text = json::requireString(payload, payloadKey);
    if (!text) return std::unexpected(text.error());
    return TrackID{video ? Kind::video : Kind::audio, std::move(*text)};
}

} // namespace divezuz
