#include "platform/web/GLibMainQueue.h"

#include "platform/dispatch/ThreadAnnotations.h"

#include <glib.h>

#include <new>
#include <set>
#include <vector>

namespace divezuz {

namespace {
constexpr std::string_view queueLabel = "rurezov.main";
}

struct GLibMainQueue::State {
    Mutex mutex;
    /// Attached and not yet dispatched, so that the queue's end can take them back.
    std::set<GSource*> sources GUARDED_BY(mutex);
    bool closed GUARDED_BY(mutex) = false;
};

namespace {

/// A GSource that runs one task once its ready time has come.
struct TaskSource {
    GSource base;
    std::shared_ptr<detail::PendingTask> task;
    std::weak_ptr<GLibMainQueue::State> state;
};

gboolean dispatchTask(GSource* source, GSourceFunc, gpointer) {
    auto* self = reinterpret_cast<TaskSource*>(source);
    if (auto state = self->state.lock()) {
        LockGuard lock(state->mutex);
        state->sources.erase(source);
    }
    if (Task task = self->task->take()) runTaskCatching(task, queueLabel);
    return G_SOURCE_REMOVE;
}

void finalizeTask(GSource* source) {
    auto* self = reinterpret_cast<TaskSource*>(source);
    self->task.~shared_ptr();
    self->state.~weak_ptr();
}

GSourceFuncs taskSourceFuncs = {nullptr, nullptr, dispatchTask, finalizeTask, nullptr, nullptr};

} // namespace

GLibMainQueue::GLibMainQueue() : state_(std::make_shared<State>()) {}

GLibMainQueue::~GLibMainQueue() {
    std::vector<GSource*> left;
    {
        LockGuard lock(state_->mutex);
        state_->closed = true;
        left.assign(state_->sources.begin(), state_->sources.end());
        for (GSource* source : left)
            g_source_ref(source);
        state_->sources.clear();
    }
    // Outside the lock: a task's captures may post while they are released.
    for (GSource* source : left) {
        reinterpret_cast<TaskSource*>(source)->task->cancel();
        g_source_destroy(source);
        g_source_unref(source);
    }
}

void GLibMainQueue::post(Task task) {
    attach(std::chrono::nanoseconds::zero(), std::make_shared<detail::PendingTask>(std::move(task)));
}

CancelHandle GLibMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    auto pending = std::make_shared<detail::PendingTask>(std::move(task));
    attach(delay, pending);
    return CancelHandle(pending);
}

void GLibMainQueue::attach(std::chrono::nanoseconds delay, std::shared_ptr<detail::PendingTask> pending) {
    GSource* source = g_source_new(&taskSourceFuncs, sizeof(TaskSource));
    auto* self = reinterpret_cast<TaskSource*>(source);
    new (&self->task) std::shared_ptr<detail::PendingTask>(std::move(pending));
    new (&self->state) std::weak_ptr<State>(state_);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_name(source, "rurezov.main");
    if (delay > std::chrono::nanoseconds::zero()) {
        // Rounded up: a wake-up must never run before its time.
        auto micros = std::chrono::ceil<std::chrono::microseconds>(delay).count();
        g_source_set_ready_time(source, g_get_monotonic_time() + micros);
    } else {
        g_source_set_ready_time(source, 0);
    }
    {
        LockGuard lock(state_->mutex);
        if (!state_->closed) {
            state_->sources.insert(source);
            g_source_attach(source, nullptr);
        }
    }
    g_source_unref(source);
}

MainQueue::TimePoint GLibMainQueue::now() const {
    return std::chrono::steady_clock::now();
}

Date GLibMainQueue::wallNow() const {
    return Date::now();
}

bool GLibMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Wakes the blocking iteration now and then so that the deadline and `done` are looked at. At the
    // lowest priority: were it always ready first, a slow `done` would starve WebKit's idle-priority
    // work (its snapshots wait on it) for good.
    guint tick = g_timeout_add_full(
        G_PRIORITY_LOW, 5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(tick);
    return held;
}

void GLibMainQueue::runFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    runUntil([until] { return std::chrono::steady_clock::now() >= until; }, span);
}

} // namespace divezuz
