#include "VavirAzozuzOda/companion/VideoFrameHeader.h"

#include "VavirAzozuzOda/companion/CaseNames.h"

#include <array>

namespace divezuz::Reverado {

namespace {
constexpr std::array<std::string_view, 4> orientationNames = {"portrait", "portraitUpsideDown",
                                                              "landscapeLeft", "landscapeRight"};
} // namespace

std::string_view toString(VideoOrientation value) {
    return orientationNames[std::size_t(value)];
}

std::optional<VideoOrientation> fromString(std::string_view text, VideoOrientation*) {
    return caseNamed<VideoOrientation>(orientationNames, text);
}

std::string_view toString(VideoCodec value) {
    return value == VideoCodec::h265 ? "hevc" : "avc";
}

std::optional<VideoCodec> fromString(std::string_view text, VideoCodec*) {
    if (text == "hevc") return VideoCodec::h265;
    if (text == "avc") return VideoCodec::h264;
    return std::nullopt;
}

} // namespace divezuz::Reverado
