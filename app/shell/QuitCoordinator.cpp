#include "app/shell/QuitCoordinator.h"

#include "app/shell/TerminationSignals.h"

#include <QPointer>

namespace divezuz::shell {

QuitCoordinator::QuitCoordinator(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    stopTimer_.setSingleShot(true);
    stopTimer_.setTimerType(Qt::PreciseTimer);
    connect(&stopTimer_, &QTimer::timeout, this, &QuitCoordinator::finishOnce);
}

QuitCoordinator::~QuitCoordinator() = default;

void QuitCoordinator::watchTerminationSignal() {
    if (signals_) return;
    signals_ = new TerminationSignals([this](const char*) { request(Source::signal); },
                                      TerminationSignals::Again::joins, this);
}

bool QuitCoordinator::request(Source source) {
    if (finishing_) {
        return true; // joins the quit already under way
    }
    bool live = hooks_.isLive && hooks_.isLive();
    // Only the user's own quit command asks; the session ending, a signal or closing the last
    // window (which the window handles while live) go straight ahead.
    if (source == Source::menu && live) {
        bool recording = hooks_.isRecording && hooks_.isRecording();
        if (!hooks_.confirmWhileLive || !hooks_.confirmWhileLive(recording)) {
            return false;
        }
    }
    finishing_ = true;
    if (hooks_.hasSession && hooks_.hasSession() && hooks_.stopAll) {
        stopTimer_.start(stopLimit);
        // The stop may answer from any road; the coordinator is the one that must still exist.
        QPointer<QuitCoordinator> self(this);
        hooks_.stopAll([self] {
            if (self) {
                QMetaObject::invokeMethod(self, &QuitCoordinator::finishOnce, Qt::QueuedConnection);
            }
        });
        return true;
    }
    finishOnce();
    return true;
}

void QuitCoordinator::finishOnce() {
    if (finished_) {
        return;
    }
    finished_ = true;
    stopTimer_.stop();
    if (hooks_.finish) {
        hooks_.finish();
    }
    emit finished();
}

} // namespace divezuz::shell
