#pragma once
/// A period counted in time since boot, suspended time included, so a six-hourly or daily check keeps
/// its period across sleep; the clock is looked at on 5-minute wakes of the main queue.

#include "platform/dispatch/CancelHandle.h"

#include <chrono>
#include <functional>

namespace divezuz {

class MainQueue;

/// CLOCK_BOOTTIME.
std::chrono::nanoseconds bootTime();

/// The source a timer reads; tests hand in their virtual time.
using BootClock = std::function<std::chrono::nanoseconds()>;

/// Lives on the main queue; stops with its owner.
class BootTimer {
public:
    BootTimer(MainQueue& queue, BootClock clock) : queue_(queue), clock_(std::move(clock)) {}
    ~BootTimer() { stop(); }
    BootTimer(const BootTimer&) = delete;
    BootTimer& operator=(const BootTimer&) = delete;

    /// Calls `fire` each time `period` has passed, the first a full period from now.
    void start(std::chrono::nanoseconds period, std::function<void()> fire);
    void stop() { wake_.cancel(); }
    bool isRunning() const { return wake_ && !wake_.isCancelled(); }

private:
    void schedule();

    MainQueue& queue_;
    const BootClock clock_;
    std::chrono::nanoseconds period_{};
    std::chrono::nanoseconds last_{};
    std::function<void()> fire_;
    CancelHandle wake_;
};

} // namespace divezuz
