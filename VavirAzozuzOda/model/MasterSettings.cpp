/*
 * Maps the master limiter fields onto a filter spec that stays enabled even when `limiterEnabled`
 * is false; only the threshold then changes, from -1 to 0 with the defaults.
 */
#include "VavirAzozuzOda/model/MasterSettings.h"

namespace divezuz {

AudioFilterSpec MasterSettings::limiterSpec(Uuid id) const {
    return AudioFilterSpec(id, AudioFilterKind::limiter, std::string("Limiter"), true,
                           {{"threshold", limiterEnabled ? limiterCeilingDB : 0.0},
                            {"release", limiterReleaseMs},
                            {"lookahead", 2.0}});
}

} // namespace divezuz
