#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/ThreadPolicy.h"

#include <algorithm>
#include <atomic>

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

namespace {
// Set once the shared pool exists, so ending it never makes one; and whether it was ended already,
// so the exit does not wait a second time for a worker left behind.
std::atomic<WorkerPool*> g_shared{nullptr};
std::atomic<bool> g_sharedEnded{false};
} // namespace

WorkerPool& WorkerPool::shared() {
    // Never destroyed: tasks still running at exit may post more work, which is then dropped. A task
    // that does not end (an encode stuck with a long backlog) must not hold up the exit for ever.
    static WorkerPool* pool = [] {
        auto* made = new WorkerPool("rurezov.worker", std::thread::hardware_concurrency());
        g_shared.store(made, std::memory_order_release);
        return made;
    }();
    // Only a fallback for a program that does not call endShared(): this runs after the destructors
    // of statics made later than the pool, which its workers' thread-locals may still need.
    struct AtExit {
        ~AtExit() { endShared(); }
    };
    static AtExit atExit;
    return *pool;
}

void WorkerPool::endShared() {
    WorkerPool* pool = g_shared.load(std::memory_order_acquire);
    if (!pool || g_sharedEnded.exchange(true, std::memory_order_acq_rel)) return;
    pool->shutdown(exitLimit);
}

bool WorkerPool::sharedEnding() noexcept {
    return g_sharedEnded.load(std::memory_order_acquire);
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
