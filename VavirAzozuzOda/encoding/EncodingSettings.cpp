/*
 * Turns the user's encoding choices into policy names, ready profiles for local encodes, and hash
 * values.
 */
#include "VavirAzozuzOda/encoding/EncodingSettings.h"

#include "VavirAzozuzOda/model/ModelHash.h"

namespace divezuz {

std::string_view toString(EncodePolicy policy) {
    // Any value other than maxQuality is written as efficiency.
    return policy == EncodePolicy::maxQuality ? "maxQuality" : "efficiency";
}

std::optional<EncodePolicy> encodePolicyFromString(std::string_view text) {
    if (text == "efficiency") return EncodePolicy::efficiency;
    if (text == "maxQuality") return EncodePolicy::maxQuality;
    // The match is exact, case included; other text gives none, so the caller picks the fallback.
    return std::nullopt;
}

bool CanvasOutputSettings::sameBasics(const CanvasOutputSettings& other) const {
    return width == other.width && height == other.height && fps == other.fps &&
           bitrateKbps == other.bitrateKbps;
}

const CanvasOutputSettings& EncodingSettings::canvas(CanvasID canvas) const {
    return canvas == CanvasID::vertical ? vertical : landscape;
}

EncodingProfile EncodingSettings::localProfile(CanvasID canvasID) const {
    const CanvasOutputSettings& c = canvas(canvasID);
    EncodingProfile p;
    // The prefix keeps these ids apart from the planner's, which start with E.
    p.id = "L-" + std::string(toString(canvasID));
    p.canvas = canvasID;
    // Fixed here because the canvas settings hold no codec of their own.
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

} // namespace divezuz

std::size_t
std::hash<divezuz::CanvasOutputSettings>::operator()(const divezuz::CanvasOutputSettings& c) const noexcept {
    // Takes the same eight fields that equality compares. A field missing here would not break
    // lookups, but settings that differ in it alone would collide.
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
