#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/ThreadPolicy.h"

#include <algorithm>

namespace divezuz {

WorkerPool::WorkerPool(std::string label, std::size_t threadCount) : label_(std::move(label)) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        threads_.emplace_back([this] { work(); });
    for (const auto& thread : threads_)
        threadIds_.push_back(thread.get_id());
}

WorkerPool::~WorkerPool() {
    shutdown();
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool("rurezov.worker", std::thread::hardware_concurrency());
    return pool;
}

void WorkerPool::async(Task task) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        return;
    }
    tasks_.push_back(std::move(task));
    lock.unlock();
    wake_.notify_one();
}

void WorkerPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A worker cannot join itself (nor wait for its siblings without risking a cycle): from a
    // worker, shutting down only stops the pool; the owner's destructor joins.
    const auto self = std::this_thread::get_id();
    if (std::find(threadIds_.begin(), threadIds_.end(), self) != threadIds_.end()) return;
    std::lock_guard lock(joinMutex_);
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

void WorkerPool::work() {
    setCurrentThreadName(label_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        runTaskCatching(task, label_);
        task = nullptr;
        lock.lock();
    }
}

} // namespace divezuz
