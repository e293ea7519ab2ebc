#pragma once
/// The statistics of one running video encode of a session.
#include <string>
#include <vector>

namespace divezuz {

struct EncoderStats {
    std::string id; ///< the encode id ("E3")
    std::string summary;
    int framesIn = 0;
    int framesOut = 0;
    int keyframes = 0;
    int errors = 0;
    double outputKbps = 0; ///< over the last 2 s
    int droppedBeforeEncode = 0;
    double maxSubmitMs = 0;
    double fps = 0; ///< encoded frames per second over the last 2 s
    int queueDepth = 0;
    std::vector<std::string> users; ///< "stream", "record", "replay" or another name; distinct, ascending

    bool operator==(const EncoderStats&) const = default;
};

/// How a slot user shows in statistics: "dest:…" is "stream", "rec…" "record", "replay…" "replay".
std::string userLabel(const std::string& user);

} // namespace divezuz
