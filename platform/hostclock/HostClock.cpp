/*
 * Reads the monotonic clock, sleeps against it and converts between ticks, seconds and media
 * times. Reading and sleeping use the same clock, so a deadline is simply a now() value plus a
 * tick count.
 */
#include "platform/hostclock/HostClock.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

namespace divezuz {

namespace {
constexpr std::int32_t kNanosecondTimescale = 1'000'000'000;
} // namespace

std::uint64_t HostClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * ticksPerSecond + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t HostClock::ticks(double seconds) {
    // The negated comparison also catches NaN, which compares false with everything.
    if (!(seconds > 0)) return 0;
    const double scaled = std::round(seconds * static_cast<double>(ticksPerSecond));
    // 2^64 is the first double past the range.
    if (scaled >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(scaled);
}

void HostClock::waitUntil(std::uint64_t deadline) {
    timespec target{};
    // The limit keeps the cast to time_t in range for huge deadlines.
    constexpr auto maxSeconds = static_cast<std::uint64_t>(std::numeric_limits<time_t>::max());
    const std::uint64_t wholeSeconds = deadline / ticksPerSecond;
    // A deadline of 2,500,000,000 ticks becomes 2 seconds and 500,000,000 nanoseconds.
    target.tv_sec = static_cast<time_t>(wholeSeconds > maxSeconds ? maxSeconds : wholeSeconds);
    target.tv_nsec = static_cast<long>(deadline % ticksPerSecond);
    // An absolute deadline makes restarting after a signal exact: no time is lost or added.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}

MediaTime HostClock::mediaTime(std::uint64_t ticks) {
    // One tick is one nanosecond, so the count becomes the time's value unscaled.
    return MediaTime::make(static_cast<std::int64_t>(ticks), kNanosecondTimescale);
}

MediaTime HostClock::nowMediaTime() {
    return mediaTime(now());
}

MediaTime mediaTimeFromSeconds(double seconds) {
    return MediaTime::makeWithSeconds(seconds, kNanosecondTimescale);
}

} // namespace divezuz
