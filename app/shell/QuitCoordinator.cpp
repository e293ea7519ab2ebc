#include "app/shell/QuitCoordinator.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace divezuz::shell {

QuitCoordinator::QuitCoordinator(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    stopTimer_.setSingleShot(true);
    stopTimer_.setTimerType(Qt::PreciseTimer);
    connect(&stopTimer_, &QTimer::timeout, this, &QuitCoordinator::finishOnce);
}

QuitCoordinator::~QuitCoordinator() {
    if (signalFd_ >= 0) {
        ::close(signalFd_);
    }
}

namespace {

/// The thread that blocked SIGTERM and reads it from its signal descriptor.
pthread_t terminationReader;

/// Runs only on a thread that was started before the signal was blocked: the signal waits on the
/// reader instead, where the descriptor sees it.
void handOnTermination(int) {
    const int saved = errno;
    pthread_kill(terminationReader, SIGTERM);
    errno = saved;
}

} // namespace

void QuitCoordinator::blockTerminationSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    terminationReader = pthread_self();
    struct sigaction action {};
    action.sa_handler = handOnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

void QuitCoordinator::watchTerminationSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    signalFd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ < 0) {
        return;
    }
    signalNotifier_ = new QSocketNotifier(signalFd_, QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        request(Source::signal);
    });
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
