#pragma once
/// How the core reaches the main thread: post work to it and read its clocks.

#include "platform/dispatch/CancelHandle.h"
#include "platform/dispatch/Task.h"
#include "platform/foundation/Date.h"

#include <chrono>

namespace divezuz {

/// The application backs this with its event loop; tests use a virtual-time implementation so that
/// nothing in the core depends on real time passing. Tasks run one at a time, in the order they
/// fall due, ties in posting order. `post` and `postAfter` may be called from any thread.
class MainQueue {
public:
    /// A point on the monotonic clock (CLOCK_MONOTONIC for real queues).
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~MainQueue() = default;

    virtual void post(Task task) = 0;

    /// Runs `task` once `delay` has passed (a negative delay counts as none) unless cancelled first.
    virtual CancelHandle postAfter(std::chrono::nanoseconds delay, Task task) = 0;

    /// Monotonic time, for deadlines and durations.
    virtual TimePoint now() const = 0;

    /// Calendar time, for what is stored or shown.
    virtual Date wallNow() const = 0;
};

} // namespace divezuz
