#pragma once
/// A task that runs again and again on a serial queue at a fixed interval until cancelled.

#include "platform/dispatch/SerialQueue.h"

#include <chrono>
#include <memory>

namespace divezuz {

/// Ticks keep to a fixed rate: a late tick does not push the later ones back, and ticks missed
/// while the queue was busy are coalesced into one. Cancelling (or destroying the timer) stops
/// ticks that have not started; it may be called from any thread, also from inside the task.
/// The queue must outlive the timer's ticks; once the queue shuts down, no tick runs.
class RepeatingTimer {
public:
    RepeatingTimer() = default;
    /// Starts ticking; the first tick comes one interval from now. `interval` is at least 1 ms.
    RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, Task task);
    ~RepeatingTimer();
    RepeatingTimer(RepeatingTimer&&) noexcept = default;
    RepeatingTimer& operator=(RepeatingTimer&& other) noexcept;
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void cancel();
    bool isActive() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace divezuz
