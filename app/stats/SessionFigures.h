#pragma once
/// What the statistics window reads of the running session, copied out of it under the session's
/// lock: the recorded bytes and the audio encodes with their users.

#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::stats {

struct SessionFigures {
    struct AudioEncode {
        AudioTrackProfile profile;
        std::vector<std::string> users;
    };
    bool hasSession = false;
    /// 0 without a session.
    std::int64_t recordingBytes = 0;
    std::vector<AudioEncode> audioEncodes;

    static SessionFigures read(const AppModel& model);
};

} // namespace divezuz::stats
