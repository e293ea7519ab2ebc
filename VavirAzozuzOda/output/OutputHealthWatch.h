#pragma once
/// The half-second health rules of a publishing output: a send the server has not accepted for
/// `stallSeconds` is a stall, for `reconnectAfterStallSeconds` a reason to reconnect; more than 500 ms
/// of queued media for over 2 s is congestion, and less than 250 ms ends it.

#include "VavirAzozuzOda/output/OutputState.h"

#include <optional>

namespace divezuz {

class OutputHealthWatch {
public:
    enum class Verdict { none, stalled, reconnect, congested, recovered };

    OutputHealthWatch(double stallSeconds, double reconnectAfterStallSeconds)
        : stallSeconds_(stallSeconds), reconnectAfterStallSeconds_(reconnectAfterStallSeconds) {}

    /// One tick of a live, congested or stalled output: `waiting` when sent bytes are still
    /// unaccepted, `idleSeconds` since the server last accepted any, `queuedMs` of media waiting to be
    /// sent, at `nowSeconds`.
    Verdict tick(OutputState::Kind kind, bool waiting, double idleSeconds, double queuedMs,
                 double nowSeconds);

private:
    const double stallSeconds_;
    const double reconnectAfterStallSeconds_;
    std::optional<double> congestedSince_;
};

} // namespace divezuz
