#include "app/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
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
    auto run = [pending] {
        if (Task ready = pending->take()) runTaskCatching(ready, queueLabel);
    };
    QObject* receiver = receiver_;
    if (delay <= std::chrono::nanoseconds::zero()) {
        // Due at once, it takes its turn behind what was posted before it, as a plain post does.
        QMetaObject::invokeMethod(receiver, std::move(run), Qt::QueuedConnection);
        return CancelHandle(pending);
    }
    TimePoint due = now() + delay;
    auto start = [run, due, receiver] {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        QTimer::singleShot(std::max(left, std::chrono::milliseconds::zero()), Qt::PreciseTimer, receiver,
                           run);
    };
    // Timers belong to the thread that starts them. The model's periodic tasks post their next turn
    // from the main thread tens of times a second: started at once, a turn costs the loop no extra
    // wake-up.
    if (QThread::currentThread() == receiver->thread())
        start();
    else
        QMetaObject::invokeMethod(receiver, std::move(start), Qt::QueuedConnection);
    return CancelHandle(pending);
}

MainQueue::TimePoint QtMainQueue::now() const {
    return std::chrono::steady_clock::now();
}

Date QtMainQueue::wallNow() const {
    return Date::now();
}

} // namespace divezuz::qt
