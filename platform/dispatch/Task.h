#pragma once
/// The unit of work every queue runs, and the one place a task's exception is caught and logged.

#include <functional>
#include <string_view>

namespace divezuz {

using Task = std::move_only_function<void()>;

/// Runs `task` so that an exception it throws is logged against `queueLabel` instead of
/// unwinding into the queue's thread; the queue then carries on with its next task.
void runTaskCatching(Task& task, std::string_view queueLabel) noexcept;

} // namespace divezuz
