#include "VavirAzozuzOda/encoding/EncodingSettings.h"

#include "VavirAzozuzOda/model/ModelHash.h"

#include <algorithm>
#include <limits>

namespace divezuz {

std::string_view toString(EncodePolicy policy) {
    return policy == EncodePolicy::maxQuality ? "maxQuality" : "efficiency";
}

std::optional<EncodePolicy> encodePolicyFromString(std::string_view text) {
    if (text == "efficiency") return EncodePolicy::efficiency;
    if (text == "maxQuality") return EncodePolicy::maxQuality;
    return std::nullopt;
}

namespace {
int readIntField(const Json& obj, std::string_view key, int fallback) {
    auto value = json::readOptionalInt(obj, key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*value);
}
} // namespace

bool CanvasOutputSettings::sameBasics(const CanvasOutputSettings& other) const {
    return width == other.width && height == other.height && fps == other.fps &&
           bitrateKbps == other.bitrateKbps;
}

Json CanvasOutputSettings::toJson() const {
    return Json{{"width", width},
                {"height", height},
                {"fps", fps},
                {"bitrateKbps", bitrateKbps},
                {"rateControl", json::writeEnum(rateControl)},
                {"quality", quality},
                {"keyframeSeconds", keyframeSeconds},
                {"bFrames", bFrames}};
}

std::optional<CanvasOutputSettings> CanvasOutputSettings::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    // Missing fields take the landscape defaults whichever canvas the record describes.
    const CanvasOutputSettings& d = landscapeDefault;
    CanvasOutputSettings s;
    s.width = readIntField(value, "width", d.width);
    s.height = readIntField(value, "height", d.height);
    s.fps = readIntField(value, "fps", d.fps);
    // A size or rate below 1 would divide by zero in frame routing and pool sizing.
    if (s.width < 1) s.width = d.width;
    if (s.height < 1) s.height = d.height;
    if (s.fps < 1) s.fps = d.fps;
    s.bitrateKbps = readIntField(value, "bitrateKbps", d.bitrateKbps);
    s.rateControl = json::readObject(value, "rateControl", d.rateControl, rateControlFromJson);
    s.quality = json::readDouble(value, "quality", d.quality);
    s.keyframeSeconds = json::readDouble(value, "keyframeSeconds", d.keyframeSeconds);
    s.bFrames = json::readBool(value, "bFrames", d.bFrames);
    return s;
}

const CanvasOutputSettings& EncodingSettings::canvas(CanvasID canvas) const {
    return canvas == CanvasID::vertical ? vertical : landscape;
}

EncodingProfile EncodingSettings::localProfile(CanvasID canvasID) const {
    const CanvasOutputSettings& c = canvas(canvasID);
    EncodingProfile p;
    p.id = "L-" + std::string(toString(canvasID));
    p.canvas = canvasID;
    p.codec = VideoCodec::h264;
    p.width = c.width;
    p.height = c.height;
    p.fps = c.fps;
    p.bitrateKbps = c.bitrateKbps;
    p.keyframeSeconds = c.keyframeSeconds;
    p.rateControl = c.rateControl;
    p.quality = c.quality;
    p.bFrames = c.bFrames;
    return p;
}

Json EncodingSettings::toJson() const {
    return Json{{"landscape", landscape.toJson()},
                {"vertical", vertical.toJson()},
                {"policy", json::writeEnum(policy)},
                {"audioKbps", audioKbps}};
}

std::optional<EncodingSettings> EncodingSettings::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    EncodingSettings s;
    s.landscape = json::readObject(value, "landscape", CanvasOutputSettings::landscapeDefault,
                                   CanvasOutputSettings::fromJson);
    s.vertical = json::readObject(value, "vertical", CanvasOutputSettings::verticalDefault,
                                  CanvasOutputSettings::fromJson);
    s.policy = json::readEnum(value, "policy", EncodePolicy::efficiency);
    s.audioKbps = readIntField(value, "audioKbps", 160);
    return s;
}

} // namespace divezuz

std::size_t
std::hash<divezuz::CanvasOutputSettings>::operator()(const divezuz::CanvasOutputSettings& c) const noexcept {
    return divezuz::ModelHasher()
        .add(c.width)
        .add(c.height)
        .add(c.fps)
        .add(c.bitrateKbps)
        .add(c.rateControl)
        .add(c.quality)
        .add(c.keyframeSeconds)
        .add(c.bFrames)
        .value();
}

std::size_t
std::hash<divezuz::EncodingSettings>::operator()(const divezuz::EncodingSettings& s) const noexcept {
    return divezuz::ModelHasher().add(s.landscape).add(s.vertical).add(s.policy).add(s.audioKbps).value();
}
