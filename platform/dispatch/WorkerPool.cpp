#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/ThreadPolicy.h"

#include <algorithm>

namespace divezuz {

WorkerPool::WorkerPool(std::string label, std::size_t threadCount) : label_(std::move(label)) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    state_->running = threadCount;
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        threads_.emplace_back(&WorkerPool::work, state_, label_);
    for (const auto& thread : threads_)
        threadIds_.push_back(thread.get_id());
}

WorkerPool::~WorkerPool() {
    shutdown();
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: tasks still running at exit may post more work, which is then dropped. A task
    // that does not end (an encode stuck with a long backlog) must not hold up the exit for ever.
    static WorkerPool* pool = new WorkerPool("rurezov.worker", std::thread::hardware_concurrency());
    struct AtExit {
        ~AtExit() { pool->shutdown(exitLimit); }
    };
    static AtExit atExit;
    return *pool;
}

void WorkerPool::async(Task task) {
    std::unique_lock lock(state_->mutex);
    if (state_->stopping) {
        lock.unlock();
        return;
    }
    state_->tasks.push_back(std::move(task));
    lock.unlock();
    state_->wake.notify_one();
}

bool WorkerPool::shutdown(std::optional<std::chrono::milliseconds> limit) {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // A worker cannot join itself (nor wait for its siblings without risking a cycle): from a
    // worker, shutting down only stops the pool; the owner's destructor joins.
    const auto self = std::this_thread::get_id();
    if (std::find(threadIds_.begin(), threadIds_.end(), self) != threadIds_.end()) return false;
    std::lock_guard joinLock(joinMutex_);
    bool ended = true;
    if (limit) {
        std::unique_lock lock(state_->mutex);
        ended = state_->exited.wait_for(lock, *limit, [this] { return state_->running == 0; });
    }
    for (auto& thread : threads_) {
        if (!thread.joinable()) continue;
        if (ended)
            thread.join();
        else
            thread.detach();
    }
    return ended;
}

void WorkerPool::work(std::shared_ptr<State> state, std::string label) {
    setCurrentThreadName(label);
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
        if (state->tasks.empty()) break;
        Task task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        runTaskCatching(task, label);
        task = nullptr;
        lock.lock();
    }
    --state->running;
    state->exited.notify_all();
}

} // namespace divezuz
