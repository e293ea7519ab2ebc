#include "platform/screencast/CallbackGate.h"

namespace divezuz {

bool CallbackGate::enter() {
    LockGuard guard(lock_);
    if (closed_) return false;
    runningOn_ = std::this_thread::get_id();
    return true;
}

void CallbackGate::leave() {
    {
        LockGuard guard(lock_);
        runningOn_ = {};
    }
    left_.notify_all();
}

void CallbackGate::close() {
    UniqueLock guard(lock_);
    closed_ = true;
    // Closing from inside the call itself must not wait for that call to end.
    if (runningOn_ == std::this_thread::get_id()) return;
    guard.wait(left_, [&]() NO_THREAD_SAFETY_ANALYSIS { return runningOn_ == std::thread::id(); });
}

bool CallbackGate::isClosed() const {
    LockGuard guard(lock_);
    return closed_;
}

} // namespace divezuz
