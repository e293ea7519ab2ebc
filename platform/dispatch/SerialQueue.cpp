#include "platform/dispatch/SerialQueue.h"

#include "platform/dispatch/Deadline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace divezuz {

namespace {

using Clock = std::chrono::steady_clock;

thread_local const void* tlsCurrentQueue = nullptr;

struct Timer {
    Clock::time_point due;
    std::uint64_t sequence = 0;
    std::shared_ptr<detail::PendingTask> task;
};

// Orders the heap so its front is the earliest due, ties in posting order.
bool laterThan(const Timer& a, const Timer& b) {
    if (a.due != b.due) return a.due > b.due;
    return a.sequence > b.sequence;
}

/// Wakes a `sync` caller once its task has run or was dropped by a shutdown.
struct SyncCompletion {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool ran = false;
};

class SyncSignal {
public:
    explicit SyncSignal(SyncCompletion* completion) : completion_(completion) {}
    SyncSignal(SyncSignal&& other) noexcept : completion_(std::exchange(other.completion_, nullptr)) {}
    SyncSignal(const SyncSignal&) = delete;
    SyncSignal& operator=(const SyncSignal&) = delete;
    SyncSignal& operator=(SyncSignal&&) = delete;
    ~SyncSignal() {
        if (!completion_) return;
        // Notify under the lock: the waiter owns the completion and may destroy it as soon as it
        // can see `done`.
        std::lock_guard lock(completion_->mutex);
        completion_->done = true;
        completion_->condition.notify_one();
    }
    void markRan() {
        std::lock_guard lock(completion_->mutex);
        completion_->ran = true;
    }

private:
    SyncCompletion* completion_;
};

} // namespace

struct SerialQueue::State {
    State(std::string label, QueuePriority priority) : label(std::move(label)), priority(priority) {}

    const std::string label;
    const QueuePriority priority;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::vector<Timer> timers; // a heap ordered by laterThan
    std::uint64_t nextSequence = 0;
    bool stopping = false;
};

SerialQueue::SerialQueue(std::string label, QueuePriority priority)
    : state_(std::make_shared<State>(std::move(label), priority)) {
    thread_ = std::thread([state = state_] { run(state); });
}

SerialQueue::~SerialQueue() {
    shutdown();
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) {
        // Only reachable when the last owner lets go from a task on this very queue: the thread
        // holds its own reference to the state and ends by itself once the queue is drained.
        thread_.detach();
    }
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    tlsCurrentQueue = state.get();
    setCurrentThreadName(state->label);
    applyQueuePriority(state->priority);

    std::unique_lock lock(state->mutex);
    for (;;) {
        auto& timers = state->timers;
        while (!timers.empty() && timers.front().task->isCancelled()) {
            std::pop_heap(timers.begin(), timers.end(), laterThan);
            timers.pop_back();
        }
        if (!state->stopping) {
            const auto now = Clock::now();
            while (!timers.empty() && timers.front().due <= now) {
                std::pop_heap(timers.begin(), timers.end(), laterThan);
                state->tasks.emplace_back([pending = std::move(timers.back().task)] {
                    if (Task task = pending->take()) task();
                });
                timers.pop_back();
            }
        }
        if (!state->tasks.empty()) {
            Task task = std::move(state->tasks.front());
            state->tasks.pop_front();
            lock.unlock();
            runTaskCatching(task, state->label);
            task = nullptr; // what the task captured goes away on this thread, outside the lock
            lock.lock();
            continue;
        }
        if (state->stopping) break;
        if (timers.empty()) {
            state->wake.wait(lock);
        } else {
            // A copy: timers posted during the wait may move the list, and the wait reads its deadline
            // again when it wakes.
            const auto due = timers.front().due;
            state->wake.wait_until(lock, due);
        }
    }

    std::vector<Timer> dropped = std::move(state->timers);
    state->timers.clear();
    lock.unlock();
    for (auto& timer : dropped)
        timer.task->cancel();
    tlsCurrentQueue = nullptr;
}

void SerialQueue::async(Task task) {
    std::unique_lock lock(state_->mutex);
    if (state_->stopping) {
        lock.unlock();
        return; // `task` is released here, on the caller's thread
    }
    state_->tasks.push_back(std::move(task));
    lock.unlock();
    state_->wake.notify_one();
}

bool SerialQueue::sync(Task task) {
    if (isCurrent()) {
        runTaskCatching(task, state_->label);
        return true;
    }
    SyncCompletion completion;
    async([signal = SyncSignal(&completion), task = std::move(task), label = state_->label]() mutable {
        runTaskCatching(task, label);
        task = nullptr;
        signal.markRan();
    });
    std::unique_lock lock(completion.mutex);
    completion.condition.wait(lock, [&] { return completion.done; });
    return completion.ran;
}

CancelHandle SerialQueue::asyncAfter(std::chrono::nanoseconds delay, Task task) {
    auto pending = std::make_shared<detail::PendingTask>(std::move(task));
    CancelHandle handle(pending);
    const auto due = deadlineAfter(Clock::now(), delay);

    std::unique_lock lock(state_->mutex);
    if (state_->stopping) {
        lock.unlock();
        pending->cancel();
        return handle;
    }
    auto& timers = state_->timers;
    timers.push_back(Timer{due, state_->nextSequence++, std::move(pending)});
    std::push_heap(timers.begin(), timers.end(), laterThan);
    const bool earliest = timers.front().sequence == state_->nextSequence - 1;
    lock.unlock();
    if (earliest) state_->wake.notify_one();
    return handle;
}

bool SerialQueue::isCurrent() const noexcept {
    return tlsCurrentQueue == state_.get();
}

const std::string& SerialQueue::label() const noexcept {
    return state_->label;
}

QueuePriority SerialQueue::priority() const noexcept {
    return state_->priority;
}

void SerialQueue::shutdown() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (isCurrent()) return; // a thread cannot join itself; it ends once the queue is drained
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

} // namespace divezuz
