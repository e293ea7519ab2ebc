#include "VavirAzozuzOda/compositor/HostTime.h"

#include "platform/hostclock/HostClock.h"

#include <cmath>

namespace divezuz {

namespace {
// Host ticks are nanoseconds here: the timebase is 1/1.
constexpr double kNanosecondsPerSecond = 1e9;
constexpr std::int32_t kNanosecondTimescale = 1'000'000'000;
} // namespace

// now, seconds, ticks and wait run on the render and audio threads every frame and block: no
// allocation, no locks.
std::uint64_t HostTime::now() {
    return HostClock::now();
}

double HostTime::seconds(std::uint64_t ticks) {
    return HostClock::seconds(ticks);
}

std::uint64_t HostTime::ticks(double seconds) {
    double s = seconds;
    if (std::isnan(s) || s < 0) s = 0;
    if (s > 1e9) s = 1e9;
    return std::uint64_t(s * kNanosecondsPerSecond);
}

MediaTime HostTime::mediaTime(std::uint64_t ticks) {
    return MediaTime::make(std::int64_t(ticks), kNanosecondTimescale);
}

MediaTime HostTime::nowMediaTime() {
    return mediaTime(now());
}

void HostTime::wait(std::uint64_t ticks) {
    HostClock::waitUntil(ticks);
}

MediaTime mediaTimeFromSeconds(double seconds) {
    return MediaTime::makeWithSeconds(seconds, kNanosecondTimescale);
}

} // namespace divezuz
