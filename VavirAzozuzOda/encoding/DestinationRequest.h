#pragma once
/// What one destination asks of the encode planner: its platform's limits,
/// canvas, codec and audio.

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/model/VideoCodec.h"
#include "VavirAzozuzOda/model/CanvasID.h"

#include <functional>
#include <optional>
#include <string>

namespace divezuz {

struct DestinationRequest {
    /// Without a canvas the platform's own canvas is used; a codec the platform
    /// does not take is requested as H.264; the audio track is clamped into 1…6.
    DestinationRequest(std::string id, PlatformSpec spec, std::optional<CanvasID> canvas, VideoCodec codec,
                       std::optional<int> maxKbps = std::nullopt, int audioTrack = 1,
                       std::optional<int> audioKbps = std::nullopt);

    std::string id; ///< the key of the plan's assignments
    PlatformSpec spec;
    CanvasID canvas;
    VideoCodec codec;
    std::optional<int> maxKbps; ///< the user's own video cap
    int audioTrack;             ///< 1…6
    std::optional<int> audioKbps;

    /// Requests are the same destination when their ids are.
    bool operator==(const DestinationRequest& other) const { return id == other.id; }
};

} // namespace divezuz

template <> struct std::hash<divezuz::DestinationRequest> {
    std::size_t operator()(const divezuz::DestinationRequest& r) const noexcept {
        return std::hash<std::string>()(r.id);
    }
};
