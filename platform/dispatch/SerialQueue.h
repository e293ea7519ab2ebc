#pragma once
/// A serial queue: one named thread running tasks one at a time in the order they were posted.

#include "platform/dispatch/CancelHandle.h"
#include "platform/dispatch/Task.h"
#include "platform/dispatch/ThreadPolicy.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace divezuz {

/// Tasks run strictly in posting order (a timer joins the line when it falls due). A task that
/// throws is logged and the queue carries on.
///
/// Shutdown (explicit or by the destructor) lets the tasks already queued run, drops timers that
/// have not fallen due, and joins the thread. Anything posted after shutdown is dropped unrun:
/// `async` and `asyncAfter` ignore it, `sync` returns false. Shutting down from the queue's own
/// thread lets the queue finish on its own after the current task; the destructor then detaches.
class SerialQueue {
public:
    explicit SerialQueue(std::string label, QueuePriority priority = QueuePriority::Default);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task);

    /// Runs `task` on the queue and waits for it; runs it inline when already on the queue.
    /// False when the queue was shut down before the task could run.
    bool sync(Task task);

    /// Runs `task` after `delay` (a negative delay counts as none) unless cancelled first.
    CancelHandle asyncAfter(std::chrono::nanoseconds delay, Task task);

    /// True on the queue's own thread.
    bool isCurrent() const noexcept;

    /// The full label; the OS thread name is its shortened form.
    const std::string& label() const noexcept;

    QueuePriority priority() const noexcept;

    void shutdown();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::mutex joinMutex_;
    std::thread thread_;
};

} // namespace divezuz
