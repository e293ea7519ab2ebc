#pragma once
/// The delay before each reconnection attempt of an output: a schedule with symmetric jitter.

#include <vector>

namespace divezuz {

struct BackoffPolicy {
    /// Base delays in seconds of attempts 1, 2, 3…; the last repeats. Never empty.
    std::vector<double> schedule;
    /// The base delay is scaled by a factor in [1 − jitter, 1 + jitter).
    double jitter;
    /// Seconds of uninterrupted live streaming after which attempts count from 1 again.
    double healthyResetSeconds;

    /// `random` is drawn uniformly from [0, 1) by the caller. An empty schedule gives no delay.
    double delay(int attempt, double random) const;

    bool operator==(const BackoffPolicy&) const = default;
};

} // namespace divezuz
