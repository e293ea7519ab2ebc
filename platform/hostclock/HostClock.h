#pragma once

/// The monotonic host clock that media timing runs on: ticks are CLOCK_MONOTONIC nanoseconds.

#include "platform/media/MediaTime.h"

#include <cstdint>

namespace divezuz {

class HostClock {
public:
    static constexpr std::uint64_t ticksPerSecond = 1'000'000'000;

    static std::uint64_t now();

    static constexpr double seconds(std::uint64_t ticks) {
        // Whole seconds and remainder separately, so long uptimes keep nanosecond detail.
        return static_cast<double>(ticks / ticksPerSecond) +
               static_cast<double>(ticks % ticksPerSecond) / static_cast<double>(ticksPerSecond);
    }

    /// Nearest tick count; negative or NaN durations give 0, durations beyond the range the
    /// largest tick count.
    static std::uint64_t ticks(double seconds);

    /// Sleeps until the clock reaches `deadline` (an absolute tick count); returns at once if it
    /// already has. Signals do not cut the wait short.
    static void waitUntil(std::uint64_t deadline);

    /// The tick count as a media time on the host clock (nanosecond timescale).
    static MediaTime mediaTime(std::uint64_t ticks);
    static MediaTime nowMediaTime();
};

/// A media time from seconds with a nanosecond timescale.
MediaTime mediaTimeFromSeconds(double seconds);

} // namespace divezuz
