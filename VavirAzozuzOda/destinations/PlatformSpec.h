#pragma once
/// The fixed catalogue entry of a streaming platform: limits, orientations, ingest defaults and key help.

#include "VavirAzozuzOda/destinations/OrientationSupport.h"
#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/model/VideoCodec.h"
#include "VavirAzozuzOda/model/CanvasID.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// A closed range of video bitrates in kbit/s, both ends included.
struct KbpsRange {
    int lower = 0;
    int upper = 0;

    bool operator==(const KbpsRange&) const = default;
};

struct PlatformSpec {
    Platform platform = Platform::custom;
    std::string displayName;
    CanvasID canvas = CanvasID::landscape;
    std::vector<VideoCodec> codecs;
    int maxVideoKbps = 0;
    int recommendedVideoKbps = 0;
    int maxTotalKbps = 0;
    bool requiresCBR = false;
    int maxAudioKbps = 0;
    OrientationSupport landscape;
    OrientationSupport portrait;
    int maxFPS = 0;
    int maxHeight = 0;
    double keyframeSeconds = 2.0;
    int audioSampleRate = 48000;
    int audioKbps = 0;
    bool requiresTLS = false;
    std::optional<std::string> defaultServerURL;
    std::string serverPlaceholder;
    std::string keyHint;
    bool sessionKeys = false;
    std::optional<double> maxSessionHours;
    std::string keyHelp;
    std::optional<std::string> producerURL;

    /// Every platform's entry, in the order of allPlatforms; built once, never changed afterwards.
    static const std::map<Platform, PlatformSpec>& table();

    const OrientationSupport& support(CanvasID canvas) const;
    bool accepts(CanvasID canvas) const;
    CanvasID bestOrientation() const;
    /// YouTube's published bitrate bands; no range for other platforms or where YouTube gives none.
    std::optional<KbpsRange> recommendedVideoRange(int shortSide, int fps, VideoCodec codec) const;

    bool operator==(const PlatformSpec&) const = default;
};

} // namespace divezuz

template <> struct std::hash<divezuz::PlatformSpec> {
    std::size_t operator()(const divezuz::PlatformSpec& spec) const noexcept {
        return std::hash<std::string_view>()(divezuz::toString(spec.platform));
    }
};
