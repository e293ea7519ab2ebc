#pragma once
/// One audio track of a recording or replay clip: the session track it takes its packets from and the
/// title written into the file.

#include "VavirAzozuzOda/encoding/TrackID.h"

#include <string>

namespace divezuz {

struct RecordedAudioTrack {
    TrackID id;
    std::string title; ///< empty: the file track gets no name

    bool operator==(const RecordedAudioTrack&) const = default;
};

} // namespace divezuz
