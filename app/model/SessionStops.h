#pragma once
/// Counts the stream sessions the model has let go whose stop still runs. They borrow the engine, so the
/// model waits for them before the engine stops.

#include "platform/dispatch/ThreadAnnotations.h"

#include <chrono>
#include <condition_variable>

namespace divezuz {

class SessionStops {
public:
    /// On the model's queue, before the session's stop is asked for.
    void started();
    /// From the session's stop completion, on any thread.
    void finished();
    /// False when some stop is still running after `limit`.
    bool waitUntilNone(std::chrono::milliseconds limit);

private:
    Mutex lock_;
    std::condition_variable none_;
    int running_ GUARDED_BY(lock_) = 0;
};

} // namespace divezuz
