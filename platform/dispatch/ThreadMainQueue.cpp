/*
 * Forwards to one SerialQueue, which supplies ordering and cancellation; after its shutdown `post`
 * drops the task and `postAfter` returns an already cancelled handle.
 */
#include "platform/dispatch/ThreadMainQueue.h"

namespace divezuz {

ThreadMainQueue::ThreadMainQueue(std::string label) : queue_(std::move(label)) {}

void ThreadMainQueue::post(Task task) {
    queue_.async(std::move(task));
}

CancelHandle ThreadMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    return queue_.asyncAfter(delay, std::move(task));
}

MainQueue::TimePoint ThreadMainQueue::now() const {
    return std::chrono::steady_clock::now();
}

Date ThreadMainQueue::wallNow() const {
    return Date::now();
}

} // namespace divezuz
