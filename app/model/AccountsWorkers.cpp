/*
 * Gives each blocking job a thread of its own and keeps a record of it until that thread is
 * joined. Finished threads are cleared away whenever a job starts or the running ones are counted,
 * and shutdown takes over whatever is left.
 */
#include "app/model/AccountsWorkers.h"

#include "platform/dispatch/ThreadPolicy.h"

#include <algorithm>

namespace divezuz {

void AccountsWorkers::run(CancelToken cancel, std::function<void()> job) {
    LockGuard guard(lock_);
    if (shutDown_) {
        cancel.cancel();
        return;
    }
    reapFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([label = label_, finished, job = std::move(job)] {
        setCurrentThreadName(label);
        job();
        finished->store(true, std::memory_order_release);
    });
    jobs_.push_back({std::move(thread), std::move(finished), std::move(cancel)});
}

void AccountsWorkers::reapFinished() {
    auto done = std::stable_partition(jobs_.begin(), jobs_.end(), [](const Job& j) {
        return !j.finished->load(std::memory_order_acquire);
    });
    for (auto it = done; it != jobs_.end(); ++it)
        it->thread.join();
    jobs_.erase(done, jobs_.end());
}

std::size_t AccountsWorkers::running() {
    LockGuard guard(lock_);
    reapFinished();
    return jobs_.size();
}

void AccountsWorkers::shutdown() {
    // Moved out so that the waiting happens without the lock.
    std::vector<Job> jobs;
    {
        LockGuard guard(lock_);
        shutDown_ = true;
        jobs.swap(jobs_);
    }
    // Every token is raised before the first join, so the jobs wind down together, not one by one.
    for (auto& job : jobs)
        job.cancel.cancel();
    for (auto& job : jobs)
        if (job.thread.joinable()) job.thread.join();
}

} // namespace divezuz
