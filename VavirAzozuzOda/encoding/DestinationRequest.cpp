/*
 * Settles a destination's choices once, at construction, against what its platform takes.
 */
#include "VavirAzozuzOda/encoding/DestinationRequest.h"

#include <algorithm>

namespace divezuz {

// The canvas fallback reads the member spec because the parameter has been moved from by then, so
// spec must stay declared before canvas.
DestinationRequest::DestinationRequest(std::string id, PlatformSpec spec, std::optional<CanvasID> canvas,
                                       VideoCodec codec, std::optional<int> maxKbps, int audioTrack,
                                       std::optional<int> audioKbps)
    : id(std::move(id)), spec(std::move(spec)), canvas(canvas.value_or(this->spec.canvas)), codec(codec),
      maxKbps(maxKbps), audioTrack(std::clamp(audioTrack, 1, 6)), audioKbps(audioKbps) {
    if (std::find(this->spec.codecs.begin(), this->spec.codecs.end(), codec) == this->spec.codecs.end())
        this->codec = VideoCodec::h264;
}

} // namespace divezuz
