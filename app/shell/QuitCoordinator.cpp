#include "app/shell/QuitCoordinator.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <sys/eventfd.h>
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

/// Written by the handler on whichever thread the kernel hands SIGTERM to; the main loop reads it.
std::atomic<int> terminationEvent{-1};

void noteTermination(int) {
    const int saved = errno;
    const int fd = terminationEvent.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
    }
    errno = saved;
}

/// Threads that libraries started while they loaded (WebKit's JavaScript engine does) run before
/// main blocks the signal, so the kernel may hand it to one of them: the handler only notes it.
void handleTermination() {
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    terminationEvent.store(fd, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

void QuitCoordinator::blockTerminationSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    handleTermination();
}

void QuitCoordinator::watchTerminationSignal() {
    // Installed again: a crash reporter set up since (the test runner's is one) would take the
    // signal on whichever thread has it unblocked.
    handleTermination();
    auto onSignal = [this] { request(Source::signal); };
    if (int fd = terminationEvent.load(std::memory_order_relaxed); fd >= 0) {
        eventNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(eventNotifier_, &QSocketNotifier::activated, this, [fd, onSignal] {
            std::uint64_t count = 0;
            if (::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
                onSignal();
            }
        });
    }
    // Pending on the main thread or the process, where it is blocked.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    signalFd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ < 0) {
        return;
    }
    signalNotifier_ = new QSocketNotifier(signalFd_, QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this, onSignal] {
        signalfd_siginfo info{};
        while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        onSignal();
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
