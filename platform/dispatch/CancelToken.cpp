/*
 * Token copies and registrations share one State behind a lock. `cancel()` raises the flag, takes
 * the callbacks out and calls them unlocked, while `release()` blocks until that round is over. A
 * callback run by `cancel()` must therefore not destroy a registration of the same token: it would
 * wait for itself.
 */
#include "platform/dispatch/CancelToken.h"

#include <vector>

namespace divezuz {

CancelToken::CancelToken() : state_(std::make_shared<Registration::State>()) {}

void CancelToken::cancel() const {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(state_->lock);
        if (state_->cancelled) return;
        state_->cancelled = true;
        // Set in the same locked step that empties the map, so `release()` cannot miss a callback
        // that was taken out but not yet called.
        state_->running = true;
        for (auto& [id, callback] : state_->callbacks)
            callbacks.push_back(std::move(callback));
        state_->callbacks.clear();
    }
    state_->changed.notify_all();
    for (auto& callback : callbacks)
        callback();
    {
        std::lock_guard lock(state_->lock);
        state_->running = false;
    }
    state_->changed.notify_all();
}

bool CancelToken::isCancelled() const {
    std::lock_guard lock(state_->lock);
    return state_->cancelled;
}

bool CancelToken::waitFor(std::chrono::nanoseconds duration) const {
    std::unique_lock lock(state_->lock);
    return state_->changed.wait_for(lock, duration, [&] { return state_->cancelled; });
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const {
    {
        std::lock_guard lock(state_->lock);
        if (!state_->cancelled) {
            const auto id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return Registration(state_, id);
        }
    }
    // Already cancelled: called without the lock, so the callback may use the token. The empty
    // registration returned has nothing to release.
    callback();
    return {};
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        id_ = other.id_;
    }
    return *this;
}

CancelToken::Registration::~Registration() {
    release();
}

void CancelToken::Registration::release() {
    if (!state_) return;
    std::unique_lock lock(state_->lock);
    // Erases nothing when `cancel()` has already emptied the map; the wait below covers that case.
    state_->callbacks.erase(id_);
    // A callback already taken out may still be running; what it touches must outlive it.
    state_->changed.wait(lock, [&] { return !state_->running; });
    lock.unlock();
    state_.reset();
}

} // namespace divezuz
