#include "app/model/BootTimer.h"

#include "platform/dispatch/MainQueue.h"

#include <ctime>

namespace divezuz {

namespace {

constexpr auto wakeInterval = std::chrono::minutes(5);

} // namespace

std::chrono::nanoseconds bootTime() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void BootTimer::start(std::chrono::nanoseconds period, std::function<void()> fire) {
    stop();
    period_ = period;
    fire_ = std::move(fire);
    last_ = clock_();
    schedule();
}

void BootTimer::schedule() {
    // Cancelling the wake (stop, or the destructor on this same queue) keeps it from ever running.
    wake_ = queue_.postAfter(wakeInterval, [this] {
        const auto now = clock_();
        schedule();
        if (now - last_ >= period_) {
            last_ = now;
            fire_();
        }
    });
}

} // namespace divezuz
