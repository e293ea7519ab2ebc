/*
 * Chains one-shot queue timers into a steady tick: `arm()` schedules one, and `tick()` runs the
 * task before arming the next, so ticks never overlap. The mutex is not held while the task runs,
 * which lets the task cancel its own timer.
 */
#include "platform/dispatch/RepeatingTimer.h"

#include <algorithm>
#include <mutex>

namespace divezuz {

namespace {
using Clock = std::chrono::steady_clock;
// Keeps the interval above zero, since `arm()` divides by it.
constexpr std::chrono::nanoseconds kMinimumInterval = std::chrono::milliseconds(1);
} // namespace

struct RepeatingTimer::State {
    SerialQueue* queue = nullptr;
    std::chrono::nanoseconds interval{};
    Task task; // only ever called on the queue

    std::mutex mutex;
    bool cancelled = false;
    Clock::time_point due;
    CancelHandle nextTick;

    static void arm(const std::shared_ptr<State>& state) {
        std::lock_guard lock(state->mutex);
        if (state->cancelled) return;
        const auto now = Clock::now();
        state->due += state->interval;
        // With a 10 ms interval, a slot due at 110 and now at 135, missed is 25 / 10 + 1 = 3, so
        // the next tick is due at 140, still on the original grid.
        if (state->due <= now) {
            // Coalesce the slots missed while the queue was busy into the next one.
            const auto missed = (now - state->due) / state->interval + 1;
            state->due += missed * state->interval;
        }
        // A weak reference, because the state holds this tick's handle and a strong one would form
        // a cycle.
        state->nextTick = state->queue->asyncAfter(state->due - now, [weak = std::weak_ptr<State>(state)] {
            if (auto strong = weak.lock()) tick(strong);
        });
    }

    static void tick(const std::shared_ptr<State>& state) {
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled) return;
        }
        // A throwing tick is logged and the timer keeps going.
        runTaskCatching(state->task, state->queue->label());
        arm(state);
    }
};

RepeatingTimer::RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, Task task)
    : state_(std::make_shared<State>()) {
    state_->queue = &queue;
    state_->interval = std::max(interval, kMinimumInterval);
    state_->task = std::move(task);
    state_->due = Clock::now();
    State::arm(state_);
}

RepeatingTimer::~RepeatingTimer() {
    cancel();
}

RepeatingTimer& RepeatingTimer::operator=(RepeatingTimer&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void RepeatingTimer::cancel() {
    if (!state_) return;
    CancelHandle pending;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        // Copied under the lock because `arm()` replaces it on the queue's thread. A tick already
        // past its check finds the flag set in `arm()` and schedules nothing more.
        pending = state_->nextTick;
    }
    pending.cancel();
}

bool RepeatingTimer::isActive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->cancelled;
}

} // namespace divezuz
