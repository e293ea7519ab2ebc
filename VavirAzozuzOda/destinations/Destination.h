#pragma once
/// One place the user streams to: platform, name, ingest address, canvas, codec and limits. The stream
/// key is never part of it; it lives in the key store under the destination's id.

#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/VideoCodec.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Uuid.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct Destination {
    /// The next thing the user has to do before the destination can go live.
    enum class SetupStep { ready, addKey, addServer, useSecureURL, freshKey };

    /// A stream key older than this is pasted again for platforms that issue one per broadcast.
    static constexpr double staleKeySeconds = 6 * 60 * 60;

    /// Absent arguments take the platform's name, default ingest address (or none) and canvas.
    Destination(Uuid id, Platform platform, std::optional<std::string> name = std::nullopt,
                std::optional<std::string> serverURL = std::nullopt, bool enabled = true,
                std::optional<CanvasID> canvas = std::nullopt, VideoCodec codec = VideoCodec::h264);

    const PlatformSpec& spec() const { return divezuz::spec(platform); }

    /// What blocks going live, in the order the user should fix it; empty when nothing does.
    std::vector<std::string> problems(const std::optional<std::string>& key) const;
    SetupStep setupStep(const std::optional<std::string>& key, Date now) const;
    bool keyLooksStale(Date now) const;

    bool operator==(const Destination&) const = default;

    Uuid id;
    Platform platform;
    std::string name;
    std::string serverURL;
    bool enabled = true;
    CanvasID canvas = CanvasID::landscape;
    VideoCodec codec = VideoCodec::h264;
    std::optional<int> maxKbps; ///< the user's own cap on the video bitrate
    std::optional<Date> keyUpdatedAt;
    int audioTrack = 1; ///< mixer track carried; 1 is the program mix
    std::optional<int> audioKbps;
};

std::string_view actionTitle(Destination::SetupStep step);

} // namespace divezuz

template <> struct std::hash<divezuz::Destination> {
    std::size_t operator()(const divezuz::Destination& destination) const noexcept;
};
