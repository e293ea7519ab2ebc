#pragma once
/// A main queue on GLib's default main context, for programs and tests whose main thread iterates
/// that context (GTK's loop, or Qt's on Linux) and for the pages that live there.

#include "platform/dispatch/MainQueue.h"

#include <chrono>
#include <functional>
#include <memory>

namespace divezuz {

/// Tasks run on whichever thread iterates the default context, ties in posting order. Destroying
/// the queue drops what has not run yet.
class GLibMainQueue final : public MainQueue {
public:
    GLibMainQueue();
    ~GLibMainQueue() override;
    GLibMainQueue(const GLibMainQueue&) = delete;
    GLibMainQueue& operator=(const GLibMainQueue&) = delete;

    void post(Task task) override;
    CancelHandle postAfter(std::chrono::nanoseconds delay, Task task) override;
    TimePoint now() const override;
    Date wallNow() const override;

    /// Iterates the default context on the calling thread until `done` holds or `timeout` has
    /// passed; whether `done` held. For tests and tools that have no loop of their own.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    /// Iterates for `span`.
    static void runFor(std::chrono::milliseconds span);

    struct State;

private:
    void attach(std::chrono::nanoseconds delay, std::shared_ptr<detail::PendingTask> pending);
    std::shared_ptr<State> state_;
};

} // namespace divezuz
