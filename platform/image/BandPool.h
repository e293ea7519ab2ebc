#pragma once
/// The CPU renderer's own threads: a fixed set, started once per process and sized to the cores it may use,
/// that share the bands of a frame with the thread asking for it. Separate from the shared worker pool so
/// that a render never waits behind an encoder's work.

#include "platform/dispatch/ThreadAnnotations.h"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace divezuz::image_detail {

class BandPool {
public:
    /// The process's pool, started on first use.
    static BandPool& shared();

    explicit BandPool(int threads);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int threadCount() const { return int(threads_.size()) + 1; }

    /// Runs body(i) for i in 0…count-1, on the pool's threads and the caller's, and returns when all
    /// are done. Several callers may run at once; each waits only for its own bands. Allocates nothing.
    template <typename Body> void parallelFor(int count, Body& body) {
        Job job;
        job.count = count;
        job.run = [](void* context, int i) { (*static_cast<Body*>(context))(i); };
        job.context = &body;
        run(job);
    }

private:
    struct Job {
        void (*run)(void*, int) = nullptr;
        void* context = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        int helpers = 0; ///< pool threads working on it, guarded by the pool's mutex
        Job* link = nullptr;
    };

    void run(Job& job);
    void work();
    static void drain(Job& job);

    Mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    Job* jobs_ GUARDED_BY(mutex_) = nullptr;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::vector<std::thread> threads_;
};

} // namespace divezuz::image_detail
