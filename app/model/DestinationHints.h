#pragma once
/// Questions about the destination list that views and the planner ask: the orientation hint under
/// the orientation chooser, the planner's requests, names of new destinations and test servers.

#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/destinations/OrientationSupport.h"
#include "VavirAzozuzOda/encoding/DestinationRequest.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/foundation/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

/// One server of the local test-server directory.
struct TestServer {
    Uuid id;
    std::string name;
    std::string url;
    std::string key;
    Platform platform = Platform::custom;
};

/// Ends the names of destinations made from the local test servers.
inline constexpr std::string_view testServerNameSuffix = " (test server)";
bool isTestDestination(const Destination& destination);

/// How the destination's platform takes the canvas.
OrientationSupport orientationSupport(const Destination& destination, CanvasID canvas);
/// "Portrait suits TikTok. Twitch doesn’t take portrait and stays off."; none without enabled ones.
std::optional<std::string> orientationHint(const std::vector<Destination>& destinations, CanvasID canvas);
/// The enabled destinations that take `canvas`, as the planner's requests on that canvas.
std::vector<DestinationRequest> destinationRequests(const std::vector<Destination>& destinations,
                                                    CanvasID canvas);
/// The platform's name, numbered from the second destination of that platform on ("Twitch 2").
std::string newDestinationName(const std::vector<Destination>& destinations, Platform platform);

} // namespace divezuz
