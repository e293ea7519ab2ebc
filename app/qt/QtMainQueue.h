#pragma once
/// The foundation's main queue on Qt's event loop: the model and every engine callback it takes in
/// run on the thread of the application object.

#include "platform/dispatch/MainQueue.h"

#include <QObject>

namespace divezuz::qt {

/// Tasks run one at a time on the thread of `QCoreApplication`, in posting order; delayed tasks
/// start when their time has come, measured from the post. Posting works from any thread.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Task task) override;
    CancelHandle postAfter(std::chrono::nanoseconds delay, Task task) override;
    TimePoint now() const override;
    Date wallNow() const override;

private:
    /// Lives on the application's thread; queued calls on it are how tasks cross over.
    QObject* receiver_;
};

} // namespace divezuz::qt
