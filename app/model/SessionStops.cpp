/*
 * Keeps a count under one mutex and wakes waiters whenever it drops, so each finished() must pair
 * with an earlier started().
 */
#include "app/model/SessionStops.h"

namespace divezuz {

void SessionStops::started() {
    LockGuard guard(lock_);
    ++running_;
}

void SessionStops::finished() {
    LockGuard guard(lock_);
    --running_;
    none_.notify_all();
}

bool SessionStops::waitUntilNone(std::chrono::milliseconds limit) {
    UniqueLock guard(lock_);
    return guard.waitFor(none_, limit, [this] {
        lock_.assertHeld();
        return running_ == 0;
    });
}

} // namespace divezuz
