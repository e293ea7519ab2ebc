#pragma once
/// The meter readings the mixer views show, republished only when they moved enough to be seen.

#include "VavirAzozuzOda/audio/MeterBallistics.h"
#include "platform/foundation/Uuid.h"

#include <map>
#include <vector>

namespace divezuz {

class MeterStore {
public:
    MeterStore() : tracks_(6, MeterReading::silent()) {}

    const std::map<Uuid, MeterReading>& readings() const { return readings_; }
    /// One per mixer track, track 1 first.
    const std::vector<MeterReading>& tracks() const { return tracks_; }
    /// The source's latest reading, silent when there is none.
    MeterReading reading(const Uuid& source) const;

    /// Takes a poll's readings when any of them moved by 0.25 dB or more (or clipped); true when
    /// something was taken.
    bool publish(std::map<Uuid, MeterReading> strips, std::vector<MeterReading> tracks);

    /// Within 0.25 dB on every level and the same clip flag; two silent levels are equal.
    static bool close(const MeterReading& a, const MeterReading& b);

private:
    std::map<Uuid, MeterReading> readings_;
    std::vector<MeterReading> tracks_;
};

} // namespace divezuz
