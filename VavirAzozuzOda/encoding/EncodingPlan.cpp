/*
 * Finds the encodes planned for a destination in two steps: the assignment gives an id, then a
 * linear search returns a copy of the first entry carrying it, or none.
 */
#include "VavirAzozuzOda/encoding/EncodingPlan.h"

namespace divezuz {

std::optional<EncodingProfile> EncodingPlan::profile(std::string_view destinationID) const {
    auto it = assignments.find(destinationID);
    if (it == assignments.end()) return std::nullopt;
    for (const auto& p : profiles)
        if (p.id == it->second.video) return p;
    return std::nullopt;
}

std::optional<AudioTrackProfile> EncodingPlan::audioTrack(std::string_view destinationID) const {
    auto it = assignments.find(destinationID);
    if (it == assignments.end()) return std::nullopt;
    for (const auto& t : audioTracks)
        if (t.id == it->second.audio) return t;
    return std::nullopt;
}

} // namespace divezuz
