/*
 * Keeps posted tasks in a mutex-guarded min-heap beside a virtual clock. Posting only inserts an
 * entry; advance() pops entries up to the end of its span, moves the clock to each due time and
 * runs the task on the calling thread. Wall time is derived from the same clock.
 */
#include "platform/dispatch/VirtualMainQueue.h"

#include "platform/dispatch/Deadline.h"

#include <algorithm>

namespace divezuz {

namespace {
constexpr const char* kLabel = "virtual main queue";
}

VirtualMainQueue::VirtualMainQueue(Date wallStart, TimePoint start)
    : wallStart_(wallStart), start_(start), now_(start) {}

bool VirtualMainQueue::laterThan(const Entry& a, const Entry& b) {
    // The standard heap puts its greatest element in front, so ordering by "later" brings the
    // earliest entry there.
    if (a.due != b.due) return a.due > b.due;
    return a.sequence > b.sequence;
}

void VirtualMainQueue::post(Task task) {
    schedule(now(), std::move(task));
}

CancelHandle VirtualMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    std::unique_lock lock(mutex_);
    const TimePoint due = deadlineAfter(now_, delay);
    // schedule() locks this same non-recursive mutex, so holding it here would deadlock.
    lock.unlock();
    return schedule(due, std::move(task));
}

CancelHandle VirtualMainQueue::schedule(TimePoint due, Task task) {
    auto pending = std::make_shared<detail::PendingTask>(std::move(task));
    CancelHandle handle(pending);
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{due, nextSequence_++, std::move(pending)});
    std::push_heap(entries_.begin(), entries_.end(), laterThan);
    return handle;
}

MainQueue::TimePoint VirtualMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Date VirtualMainQueue::wallNow() const {
    return wallStart_.addingTimeInterval(std::chrono::duration<double>(now() - start_).count());
}

std::size_t VirtualMainQueue::runUntilIdle() {
    return advance(std::chrono::nanoseconds::zero());
}

std::size_t VirtualMainQueue::advance(std::chrono::nanoseconds by) {
    std::unique_lock lock(mutex_);
    const TimePoint end = deadlineAfter(now_, by);
    std::size_t ran = 0;
    for (;;) {
        if (entries_.empty() || entries_.front().due > end) break;
        std::pop_heap(entries_.begin(), entries_.end(), laterThan);
        Entry entry = std::move(entries_.back());
        entries_.pop_back();
        // A cancelled entry is dropped without moving the clock or being counted.
        if (entry.task->isCancelled()) continue;
        now_ = std::max(now_, entry.due);
        // Tasks may call post() or now(), which take the mutex; what they add is seen by the next
        // pass.
        lock.unlock();
        if (Task task = entry.task->take()) {
            runTaskCatching(task, kLabel);
            ++ran;
        }
        lock.lock();
    }
    // With tasks due at 4 and 12 ms, advancing 10 ms from 0 runs the first at 4 and stops at 10.
    now_ = std::max(now_, end);
    return ran;
}

std::size_t VirtualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [](const Entry& e) { return !e.task->isCancelled(); }));
}

} // namespace divezuz
