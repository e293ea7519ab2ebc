/*
 * Fills in a destination's default canvas and derives the values that the planner and the outputs
 * take from the stored configuration, which stays as it was.
 */
#include "VavirAzozuzOda/session/SessionConfiguration.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"

#include <algorithm>

namespace divezuz {

SessionDestination::SessionDestination(std::string id, std::string name, Platform platform,
                                       RTMPEndpoint endpoint, std::optional<CanvasID> canvas,
                                       VideoCodec codec, std::optional<int> maxKbps, int audioTrack,
                                       std::optional<int> audioKbps)
    : id(std::move(id)), name(std::move(name)), platform(platform), endpoint(std::move(endpoint)),
      canvas(canvas.value_or(spec(platform).canvas)), codec(codec), maxKbps(maxKbps), audioTrack(audioTrack),
      audioKbps(audioKbps) {}

DestinationRequest SessionDestination::request() const {
    const auto& s = spec(platform);
    // A codec the platform doesn't list falls back to H.264 instead of failing, and the mix track
    // is clamped: 0 becomes 1 and 9 becomes 6.
    const bool listed = std::find(s.codecs.begin(), s.codecs.end(), codec) != s.codecs.end();
    return DestinationRequest(id, s, canvas, listed ? codec : VideoCodec::h264, maxKbps,
                              std::clamp(audioTrack, 1, 6), audioKbps);
}

SessionOptions SessionConfig::outputOptions() const {
    // The certificate is dropped from a copy, so `options` itself still holds it.
    SessionOptions o = options;
    o.trustedLoopbackCertificateDER.reset();
    return o;
}

} // namespace divezuz
