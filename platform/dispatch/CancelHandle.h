#pragma once
/// A shared token that stops a scheduled task (a queue timer or a main-queue post) from running.

#include "platform/dispatch/Task.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace divezuz {

namespace detail {

/// A task waiting for its time, claimed exactly once: either by the queue that runs it or by a cancel.
class PendingTask {
public:
    explicit PendingTask(Task task) : task_(std::move(task)) {}
    PendingTask(const PendingTask&) = delete;
    PendingTask& operator=(const PendingTask&) = delete;

    /// Claims the task for running. Empty when it was cancelled first (or already taken).
    Task take() noexcept;

    /// Stops the task if nobody has claimed it yet and releases what it captured, on the calling
    /// thread. True only for the call that actually stopped it.
    bool cancel() noexcept;

    bool isCancelled() const noexcept { return phase_.load(std::memory_order_acquire) == Cancelled; }

private:
    enum Phase : std::uint8_t { Pending, Taken, Cancelled };
    std::atomic<std::uint8_t> phase_{Pending};
    Task task_;
};

} // namespace detail

/// Copies share one task. A default-constructed handle refers to nothing and cancels nothing.
/// `cancel()` may be called from any thread, any number of times: once it has returned before the
/// task started, the task never runs. Cancelling a task that already ran (or is running) is harmless.
class CancelHandle {
public:
    CancelHandle() = default;
    explicit CancelHandle(std::shared_ptr<detail::PendingTask> task) : task_(std::move(task)) {}

    /// True when this call is the one that stopped the task.
    bool cancel() const noexcept { return task_ && task_->cancel(); }

    bool isCancelled() const noexcept { return task_ && task_->isCancelled(); }

    /// False for a default-constructed handle.
    explicit operator bool() const noexcept { return task_ != nullptr; }

private:
    std::shared_ptr<detail::PendingTask> task_;
};

} // namespace divezuz
