#pragma once
/// A main queue on virtual time, for tests: nothing runs until the test says so.

#include "platform/dispatch/MainQueue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace divezuz {

/// Posted tasks run on the thread that calls `runUntilIdle` or `advance`, in due-time order, ties
/// in posting order. Time moves only through `advance`: it steps to each task's due time before
/// running it, so a task sees `now()` equal to its due time, and tasks posted by tasks are run in
/// the same call when they fall due within the span. Tasks may be posted from any thread.
class VirtualMainQueue final : public MainQueue {
public:
    /// `wallStart` is the calendar time at `start`; both move together.
    explicit VirtualMainQueue(Date wallStart = Date{}, TimePoint start = TimePoint{});

    void post(Task task) override;
    CancelHandle postAfter(std::chrono::nanoseconds delay, Task task) override;
    TimePoint now() const override;
    Date wallNow() const override;

    /// Runs every task already due (and those they post for now) without moving time.
    /// Returns how many ran.
    std::size_t runUntilIdle();

    /// Moves time forward by `by` (negative counts as none), running everything that falls due on
    /// the way; afterwards `now()` is the end of the span. Returns how many ran.
    std::size_t advance(std::chrono::nanoseconds by);

    /// Tasks waiting to run and not cancelled.
    std::size_t pendingCount() const;

private:
    struct Entry {
        TimePoint due;
        std::uint64_t sequence = 0;
        std::shared_ptr<detail::PendingTask> task;
    };
    static bool laterThan(const Entry& a, const Entry& b);
    CancelHandle schedule(TimePoint due, Task task);

    const Date wallStart_;
    const TimePoint start_;
    mutable std::mutex mutex_;
    TimePoint now_;
    std::vector<Entry> entries_; // a heap ordered by laterThan
    std::uint64_t nextSequence_ = 0;
};

} // namespace divezuz
