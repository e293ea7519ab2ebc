#pragma once
/// The master bus: output gain, the master limiter and the monitor level.

#include "VavirAzozuzOda/model/AudioFilterSpec.h"

namespace divezuz {

struct MasterSettings {
    double gainDB = 0;
    /// When off the limiter stays in the path with its ceiling at 0 dB.
    bool limiterEnabled = true;
    double limiterCeilingDB = -1;
    double limiterReleaseMs = 60;
    double monitorGainDB = 0;

    /// The limiter filter that drives the master limiters; read through the limiter schema, so the
    /// effective ceiling and release stay within its ranges.
    AudioFilterSpec limiterSpec(Uuid id = Uuid()) const;

    friend bool operator==(const MasterSettings&, const MasterSettings&) = default;
};

} // namespace divezuz
