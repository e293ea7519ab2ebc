#pragma once
/// Turns a delay into a deadline on the monotonic clock without wrapping around.

#include <algorithm>
#include <chrono>

namespace divezuz {

/// `from + delay`, where a negative delay counts as none and a delay too long to represent
/// (say, nanoseconds::max() for "never") stops at the clock's last instant instead of wrapping
/// into the past.
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point from,
                                                           std::chrono::nanoseconds delay) {
    using TimePoint = std::chrono::steady_clock::time_point;
    delay = std::max(delay, std::chrono::nanoseconds::zero());
    if (delay > TimePoint::max() - from) return TimePoint::max();
    return from + delay;
}

} // namespace divezuz
