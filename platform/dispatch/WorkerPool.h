#pragma once
/// A pool of worker threads for work that needs no ordering (the "global" queues).

#include "platform/dispatch/Task.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace divezuz {

/// Tasks start in posting order but run side by side. A task that throws is logged. `shutdown()`
/// (and the destructor) runs what is already queued, then joins every thread; tasks posted after
/// it are dropped unrun. The pool must not be destroyed from one of its own tasks.
class WorkerPool {
public:
    /// `threadCount` 0 means one.
    WorkerPool(std::string label, std::size_t threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// The process-wide pool, one thread per hardware thread. It lives until the process ends; at
    /// exit, unless `endShared()` ended it before, it waits at most `exitLimit` for its workers and
    /// leaves any still busy to the exit.
    static WorkerPool& shared();
    static constexpr std::chrono::milliseconds exitLimit{2000};
    /// Ends the shared pool, if there is one, as `shutdown(exitLimit)` does: the end of `main` calls
    /// it, so its workers end, thread-local destructors and all, before the process's exit tears down
    /// the libraries they used. Later calls, and work posted after it, do nothing.
    static void endShared();
    /// True once `endShared()` began. A long task on the shared pool checks it and gives up: one left
    /// running past the limit runs on while the exit tears down the libraries it is using.
    static bool sharedEnding() noexcept;

    void async(Task task);

    const std::string& label() const noexcept { return label_; }
    std::size_t threadCount() const noexcept { return threads_.size(); }

    /// Without a limit, waits for every worker. With one, a worker still busy after it is detached
    /// and false returned; it finishes its task and exits on its own, touching nothing of the pool
    /// but what it shares.
    bool shutdown(std::optional<std::chrono::milliseconds> limit = std::nullopt);

private:
    /// What the workers share with the pool, so one left running outlives the pool safely.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable exited;
        std::deque<Task> tasks;
        bool stopping = false;
        std::size_t running = 0;
    };
    static void work(std::shared_ptr<State> state, std::string label);

    const std::string label_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    std::mutex joinMutex_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> threadIds_; // fixed at construction, read without a lock
};

} // namespace divezuz
