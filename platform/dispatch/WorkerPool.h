#pragma once
/// A pool of worker threads for work that needs no ordering (the "global" queues).

#include "platform/dispatch/Task.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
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

    /// The process-wide pool, one thread per hardware thread, joined when the process exits.
    static WorkerPool& shared();

    void async(Task task);

    const std::string& label() const noexcept { return label_; }
    std::size_t threadCount() const noexcept { return threads_.size(); }

    void shutdown();

private:
    void work();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::mutex joinMutex_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> threadIds_; // fixed at construction, read without a lock
};

} // namespace divezuz
