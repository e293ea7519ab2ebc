#include "app/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <memory>

namespace divezuz::qt {

namespace {
constexpr std::string_view queueLabel = "rurezov.main";
}

QtMainQueue::QtMainQueue() : receiver_(new QObject) {
    receiver_->moveToThread(QCoreApplication::instance()->thread());
}

QtMainQueue::~QtMainQueue() {
    receiver_->deleteLater();
}

void QtMainQueue::post(Task task) {
    // Qt copies the functor it queues; the task itself may only move.
    auto shared = std::make_shared<Task>(std::move(task));
    QMetaObject::invokeMethod(
        receiver_, [shared] { runTaskCatching(*shared, queueLabel); }, Qt::QueuedConnection);
}

CancelHandle QtMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    auto pending = std::make_shared<detail::PendingTask>(std::move(task));
    TimePoint due = now() + std::max(delay, std::chrono::nanoseconds::zero());
    QObject* receiver = receiver_;
    // Timers belong to the thread that starts them, so the timer is started over there.
    QMetaObject::invokeMethod(
        receiver,
        [pending, due, receiver] {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            QTimer::singleShot(std::max(left, std::chrono::milliseconds::zero()), Qt::PreciseTimer, receiver,
                               [pending] {
                                   if (Task run = pending->take()) {
                                       runTaskCatching(run, queueLabel);
                                   }
                               });
        },
        Qt::QueuedConnection);
    return CancelHandle(pending);
}

MainQueue::TimePoint QtMainQueue::now() const {
    return std::chrono::steady_clock::now();
}

Date QtMainQueue::wallNow() const {
    return Date::now();
}

} // namespace divezuz::qt
