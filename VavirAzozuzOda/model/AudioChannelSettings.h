#pragma once
/// The complete channel state of one source as the mixer applies it to its strip; never stored whole.

#include "VavirAzozuzOda/model/MonitoringMode.h"
#include "VavirAzozuzOda/model/PushToSettings.h"
#include "VavirAzozuzOda/model/TrackMask.h"

namespace divezuz {

struct AudioChannelSettings {
    double gainDB = 0;
    bool muted = false;
    /// Delay against the other sources; negative advances as far as the mixer reads ahead.
    double syncOffsetMs = 0;
    /// -1 (left) … 1 (right); clamped by the mixer, not here.
    double balance = 0;
    MonitoringMode monitoring = MonitoringMode::off;
    TrackMask tracks = TrackMask::all();
    PushToSettings push;
    /// Heard in every scene, whatever is on program.
    bool global = false;

    friend bool operator==(const AudioChannelSettings&, const AudioChannelSettings&) = default;
};

} // namespace divezuz
