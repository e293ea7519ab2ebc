#pragma once
/// One concrete AAC encode of a mixer track.

#include "VavirAzozuzOda/encoding/TrackID.h"
#include <string>

namespace divezuz {

struct AudioTrackProfile {
    AudioTrackProfile() = default;
    /// The mix track is clamped into 1…6.
    AudioTrackProfile(std::string id, int sampleRate, int channels, int bitrateKbps, int mixTrack = 1);

    /// "A1", "A2"… from the planner.
    std::string id;
    int sampleRate = 48000;
    int channels = 2;
    int bitrateKbps = 160;
    int mixTrack = 1; ///< 1…6

    TrackID track() const { return TrackID::audio(id); }
    /// "t1-48000-160-2": the identity of the encode, without its id.
    std::string signature() const;

    bool operator==(const AudioTrackProfile&) const = default;
};

} // namespace divezuz
