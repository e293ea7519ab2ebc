#pragma once
/// Threads for the account operations that block on the network, each with the token that calls it off;
/// all of them are called off and joined when the accounts shut down.

#include "platform/dispatch/CancelToken.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace divezuz {

/// A sign-in may wait minutes for the user and a chat reads for hours, so each job gets a thread of its
/// own instead of holding up a shared pool.
class AccountsWorkers {
public:
    explicit AccountsWorkers(std::string label) : label_(std::move(label)) {}
    ~AccountsWorkers() { shutdown(); }
    AccountsWorkers(const AccountsWorkers&) = delete;
    AccountsWorkers& operator=(const AccountsWorkers&) = delete;

    /// Starts `job`; after shutdown it never runs (and `cancel` is raised).
    void run(CancelToken cancel, std::function<void()> job);
    /// Raises every job's token and waits for all of them; safe to call twice.
    void shutdown();
    /// Jobs started and not yet finished.
    std::size_t running();

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        CancelToken cancel;
    };
    void reapFinished() REQUIRES(lock_);

    const std::string label_;
    Mutex lock_;
    std::vector<Job> jobs_ GUARDED_BY(lock_);
    bool shutDown_ GUARDED_BY(lock_) = false;
};

} // namespace divezuz
