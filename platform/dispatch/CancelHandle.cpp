#include "platform/dispatch/CancelHandle.h"

namespace divezuz::detail {

Task PendingTask::take() noexcept {
    std::uint8_t expected = Pending;
    if (!phase_.compare_exchange_strong(expected, Taken, std::memory_order_acq_rel)) return {};
    Task task = std::move(task_);
    task_ = nullptr;
    return task;
}

bool PendingTask::cancel() noexcept {
    std::uint8_t expected = Pending;
    if (!phase_.compare_exchange_strong(expected, Cancelled, std::memory_order_acq_rel)) return false;
    // Only the winner of the exchange touches task_, so this cannot race with take(). Moving it out
    // first keeps task_ itself untouched while the captures' destructors run.
    Task released = std::move(task_);
    task_ = nullptr;
    return true;
}

} // namespace divezuz::detail
