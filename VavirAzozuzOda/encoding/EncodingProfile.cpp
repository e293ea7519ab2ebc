#include "VavirAzozuzOda/encoding/EncodingProfile.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace divezuz {

std::string keyframeSecondsText(double seconds) {
    std::string text = fmt::format("{}", seconds);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string EncodingProfile::summary() const {
    std::string line = fmt::format("{}\u00d7{}@{} ", width, height, fps);
    if (codec == VideoCodec::prores422) return line + "ProRes 422";
    line += displayName(codec);
    if (rateControl == RateControl::quality)
        line += fmt::format(" q{}", static_cast<long long>(std::round(quality * 100)));
    else
        line += fmt::format(" {:.1f} Mb/s", bitrateKbps / 1000.0);
    return line;
}

std::string EncodingProfile::signature() const {
    std::string s = fmt::format("{}-{}-{}x{}p{}-{}", toString(canvas), toString(codec), width, height, fps,
                                toString(rateControl));
    if (rateControl == RateControl::quality) s += fmt::format("{:.2f}", quality);
    s += fmt::format("-{}-k{}", bitrateKbps, keyframeSecondsText(keyframeSeconds));
    if (bFrames) s += "-b";
    return s;
}

Json EncodingProfile::toJson() const {
    return Json{{"id", id},
                {"canvas", json::writeEnum(canvas)},
                {"codec", json::writeEnum(codec)},
                {"width", width},
                {"height", height},
                {"fps", fps},
                {"bitrateKbps", bitrateKbps},
                {"keyframeSeconds", keyframeSeconds},
                {"rateControl", json::writeEnum(rateControl)},
                {"quality", quality},
                {"bFrames", bFrames}};
}

namespace {
std::expected<int, JsonError> requireInt32(const Json& obj, std::string_view key) {
    auto v = json::requireInt(obj, key);
    if (!v) return std::unexpected(v.error());
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::unexpected(json::wrongType(key, "a 32-bit integer"));
    return static_cast<int>(*v);
}
} // namespace

std::expected<EncodingProfile, JsonError> EncodingProfile::fromJson(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::wrongType("", "an object"));
    EncodingProfile p;
    auto id = json::requireString(value, "id");
    if (!id) return std::unexpected(id.error());
    p.id = *id;
    auto canvas = json::requireEnum<CanvasID>(value, "canvas");
    if (!canvas) return std::unexpected(canvas.error());
    p.canvas = *canvas;
    auto codec = json::requireEnum<VideoCodec>(value, "codec");
    if (!codec) return std::unexpected(codec.error());
    p.codec = *codec;
    for (auto [key, field] : {std::pair{"width", &p.width}, std::pair{"height", &p.height},
                              std::pair{"fps", &p.fps}, std::pair{"bitrateKbps", &p.bitrateKbps}}) {
        auto v = requireInt32(value, key);
        if (!v) return std::unexpected(v.error());
        *field = *v;
    }
    auto keyframe = json::requireDouble(value, "keyframeSeconds");
    if (!keyframe) return std::unexpected(keyframe.error());
    p.keyframeSeconds = *keyframe;
    auto rc = json::requireEnum<RateControl>(value, "rateControl");
    if (!rc) return std::unexpected(rc.error());
    p.rateControl = *rc;
    auto quality = json::requireDouble(value, "quality");
    if (!quality) return std::unexpected(quality.error());
    p.quality = *quality;
    auto bFrames = json::requireBool(value, "bFrames");
    if (!bFrames) return std::unexpected(bFrames.error());
    p.bFrames = *bFrames;
    return p;
}

} // namespace divezuz
