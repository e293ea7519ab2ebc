#pragma once
/// Lets the owner of a callback stop it from any thread: once `close()` has returned the callback never
/// starts again, and a call running on another thread has finished. A call may close its own gate.

#include "platform/dispatch/ThreadAnnotations.h"

#include <condition_variable>
#include <thread>

namespace divezuz {

class CallbackGate {
public:
    /// Runs `call` unless the gate is closed; true when it ran.
    template <typename Call> bool pass(Call&& call) {
        if (!enter()) return false;
        call();
        leave();
        return true;
    }

    void close();
    bool isClosed() const;

private:
    bool enter();
    void leave();

    mutable Mutex lock_;
    std::condition_variable left_;
    bool closed_ GUARDED_BY(lock_) = false;
    std::thread::id runningOn_ GUARDED_BY(lock_);
};

} // namespace divezuz
