#pragma once
/// The planner's result: the video and audio encodes to run and which of them each destination gets.

#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"
#include "VavirAzozuzOda/encoding/EncodingProfile.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct EncodingPlan {
    struct Assignment {
        std::string video; ///< a profile id
        std::string audio; ///< an audio track id

        bool operator==(const Assignment&) const = default;
    };

    std::vector<EncodingProfile> profiles;                      ///< "E1", "E2"…
    std::vector<AudioTrackProfile> audioTracks;                 ///< "A1", "A2"…, all stereo
    std::map<std::string, Assignment, std::less<>> assignments; ///< by destination id

    /// The first profile with the assigned video id; none without an assignment or such a profile.
    std::optional<EncodingProfile> profile(std::string_view destinationID) const;
    std::optional<AudioTrackProfile> audioTrack(std::string_view destinationID) const;

    bool operator==(const EncodingPlan&) const = default;
};

} // namespace divezuz
