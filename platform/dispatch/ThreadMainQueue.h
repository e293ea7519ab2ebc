#pragma once
/// A main queue on a thread of its own, for headless tools and integration tests.

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"

#include <string>

namespace divezuz {

/// Real time on both clocks. Its thread plays the main thread; `queue()` gives tools `sync` and
/// `isCurrent`. Destroying it runs what was posted and drops what waits for a later time.
class ThreadMainQueue final : public MainQueue {
public:
    explicit ThreadMainQueue(std::string label = "rurezov.main");

    void post(Task task) override;
    CancelHandle postAfter(std::chrono::nanoseconds delay, Task task) override;
    TimePoint now() const override;
    Date wallNow() const override;

    SerialQueue& queue() noexcept { return queue_; }

private:
    SerialQueue queue_;
};

} // namespace divezuz
