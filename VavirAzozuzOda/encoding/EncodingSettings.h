#pragma once
/// What the user chose for encoding each canvas, and how freely destinations may share an encode.

#include "VavirAzozuzOda/encoding/EncodingProfile.h"
#include "VavirAzozuzOda/encoding/RateControl.h"
#include "VavirAzozuzOda/model/CanvasID.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace divezuz {

/// How the planner shares encodes between destinations.
enum class EncodePolicy { efficiency, maxQuality };

inline constexpr std::array<EncodePolicy, 2> allEncodePolicies = {EncodePolicy::efficiency,
                                                                  EncodePolicy::maxQuality};

std::string_view toString(EncodePolicy policy);
std::optional<EncodePolicy> encodePolicyFromString(std::string_view text);
inline std::optional<EncodePolicy> fromString(std::string_view text, EncodePolicy*) {
    return encodePolicyFromString(text);
}

struct CanvasOutputSettings {
    int width = 1920;
    int height = 1080;
    int fps = 60;
    int bitrateKbps = 6000;
    RateControl rateControl = RateControl::cbr;
    double quality = 0.65; ///< 0…1, used only under quality rate control
    double keyframeSeconds = 2.0;
    bool bFrames = false;

    static const CanvasOutputSettings landscapeDefault;
    static const CanvasOutputSettings verticalDefault;

    /// Same size, frame rate and bitrate; the finer choices are ignored.
    bool sameBasics(const CanvasOutputSettings& other) const;

    bool operator==(const CanvasOutputSettings&) const = default;
};

inline const CanvasOutputSettings CanvasOutputSettings::landscapeDefault{};
inline const CanvasOutputSettings CanvasOutputSettings::verticalDefault{
    1080, 1920, 30, 4000, RateControl::cbr, 0.65, 2.0, false};

struct EncodingSettings {
    CanvasOutputSettings landscape = CanvasOutputSettings::landscapeDefault;
    CanvasOutputSettings vertical = CanvasOutputSettings::verticalDefault;
    EncodePolicy policy = EncodePolicy::efficiency;
    /// The AAC bitrate of every destination that does not ask for its own.
    int audioKbps = 160;

    const CanvasOutputSettings& canvas(CanvasID canvas) const;
    /// The plain H.264 encode of a canvas used when nothing is streamed.
    EncodingProfile localProfile(CanvasID canvas) const;

    bool operator==(const EncodingSettings&) const = default;
};

} // namespace divezuz

template <> struct std::hash<divezuz::CanvasOutputSettings> {
    std::size_t operator()(const divezuz::CanvasOutputSettings& settings) const noexcept;
};
template <> struct std::hash<divezuz::EncodingSettings> {
    std::size_t operator()(const divezuz::EncodingSettings& settings) const noexcept;
};
