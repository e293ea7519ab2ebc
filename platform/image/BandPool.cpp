#include "platform/image/BandPool.h"

#include "platform/dispatch/ThreadPolicy.h"

#include <algorithm>

namespace divezuz::image_detail {

BandPool& BandPool::shared() {
    // Never destroyed: render threads may still draw while statics are torn down at exit. A thread
    // per core the process may use, the caller's included: more would only take turns on them.
    static BandPool* pool = new BandPool(std::clamp(usableCores(), 1, 16) - 1);
    return *pool;
}

BandPool::BandPool(int threads) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            setCurrentThreadName("divezuz.image.band");
            // The bands are the canvas threads' own work, so they ask for the CPU as those threads do:
            // at the normal nice they took turns with the encoder's threads while the canvas thread
            // waited for them, and a frame came late.
            applyQueuePriority(QueuePriority::Raised);
            work();
        });
}

BandPool::~BandPool() {
    {
        LockGuard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void BandPool::drain(Job& job) {
    for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
        job.run(job.context, i);
        job.done.fetch_add(1, std::memory_order_release);
    }
}

void BandPool::run(Job& job) {
    if (job.count <= 0) return;
    if (job.count == 1 || threads_.empty()) {
        for (int i = 0; i < job.count; ++i)
            job.run(job.context, i);
        return;
    }
    {
        LockGuard lock(mutex_);
        job.link = jobs_;
        jobs_ = &job;
    }
    wake_.notify_all();
    drain(job);
    UniqueLock lock(mutex_);
    // Unlinked first, so no other thread picks it up once this returns.
    for (Job** at = &jobs_; *at; at = &(*at)->link)
        if (*at == &job) {
            *at = job.link;
            break;
        }
    lock.wait(finished_, [&] {
        mutex_.assertHeld();
        return job.helpers == 0 && job.done.load(std::memory_order_acquire) == job.count;
    });
}

void BandPool::work() {
    UniqueLock lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        lock.wait(wake_, [&] {
            mutex_.assertHeld();
            if (stopping_) return true;
            for (Job* j = jobs_; j; j = j->link)
                if (j->next.load(std::memory_order_relaxed) < j->count) {
                    job = j;
                    return true;
                }
            return false;
        });
        if (!job) return;
        ++job->helpers;
        lock.unlock();
        drain(*job);
        lock.lock();
        --job->helpers;
        if (job->helpers == 0) finished_.notify_all();
    }
}

} // namespace divezuz::image_detail
