/*
 * Turns seconds and media times into 48 kHz frame numbers, and host ticks into media times,
 * without keeping any state.
 */
#include "VavirAzozuzOda/audio/AudioClock.h"

#include "platform/hostclock/HostClock.h"

#include <cmath>

namespace divezuz::AudioClock {

// Real-time safe.
std::int64_t position(double hostSeconds) {
    return std::llround(hostSeconds * rate);
}

// Real-time safe.
std::int64_t position(const MediaTime& time) {
    if (!time.isNumeric()) return 0;
    if (time.timescale == rate) return time.value;
    const MediaTime converted = time.convertScale(rate, MediaTimeRounding::HalfAwayFromZero);
    // When the rescaled time is not a number, the overload in seconds takes over, with the
    // precision of a double.
    return converted.isNumeric() ? converted.value : position(time.seconds());
}

MediaTime hostTime(std::uint64_t ticks) {
    return MediaTime::make(static_cast<std::int64_t>(ticks),
                           static_cast<std::int32_t>(HostClock::ticksPerSecond));
}

} // namespace divezuz::AudioClock
