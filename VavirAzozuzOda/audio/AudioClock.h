#pragma once
/// The engine's one sample timeline: 48 kHz frame positions on the host clock.

#include "platform/media/MediaTime.h"

#include <cstdint>

namespace divezuz::AudioClock {

inline constexpr int rate = 48'000;

/// Host seconds × 48,000, halves rounded away from zero.
std::int64_t position(double hostSeconds);
/// The same rule, exact for any timescale; a time that is not a number gives 0.
std::int64_t position(const MediaTime& time);
inline MediaTime time(std::int64_t position) {
    return MediaTime::make(position, rate);
}
/// Host-clock ticks (nanoseconds) as a media time.
MediaTime hostTime(std::uint64_t ticks);

} // namespace divezuz::AudioClock
