#pragma once
/// The host clock that video frames, audio blocks, stingers and transitions are all timed on:
/// conversions between host ticks, seconds and media times, and waits until a tick count.

#include "platform/media/MediaTime.h"

#include <cstdint>

namespace divezuz {

struct HostTime {
    /// Current host ticks (monotonic nanoseconds).
    static std::uint64_t now();
    static double seconds(std::uint64_t ticks);
    /// Negative or NaN seconds give 0; more than 1e9 seconds count as 1e9. Truncates.
    static std::uint64_t ticks(double seconds);
    /// The tick count as a media time on the host clock (nanosecond timescale).
    static MediaTime mediaTime(std::uint64_t ticks);
    static MediaTime nowMediaTime();
    /// Blocks the calling thread until the host clock reaches `ticks`.
    static void wait(std::uint64_t ticks);
};

/// A media time from seconds with a nanosecond timescale.
MediaTime mediaTimeFromSeconds(double seconds);

} // namespace divezuz
