/*
 * Divides a total bitrate limit between video, audio and overhead.
 */
#include "VavirAzozuzOda/encoding/StreamBudget.h"

#include <algorithm>
#include <cmath>

namespace divezuz::StreamBudget {

int overheadKbps(int fps) {
    return static_cast<int>(std::ceil((17.0 * fps + 752.0) * 8.0 / 1000.0));
}

int videoCap(int totalKbps, int audioKbps, int fps) {
    // With 6000 in total, 160 audio and 60 fps, 5520 − 160 − 15 leaves 5345, cut to 5300.
    double room = totalKbps * margin - audioKbps - overheadKbps(fps);
    return std::max(300, 50 * static_cast<int>(std::trunc(room / 50)));
}

int totalKbps(int videoKbps, int audioKbps, int fps) {
    return videoKbps + audioKbps + overheadKbps(fps);
}

} // namespace divezuz::StreamBudget
