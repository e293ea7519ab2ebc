/*
 * Carries SIGTERM and SIGINT from the signal handler to a callback on the Qt event loop. The
 * handler writes the signal's number into a pipe, and a socket notifier on the read end calls
 * onSignal_ with the name. The pipe and the counter belong to the process, so only one RunSignals
 * may exist at a time.
 */
#include "app/shell/RunSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace divezuz::shell {

namespace {

/// The pipe's write end for the handler, and how many signals came.
std::atomic<int> writeEnd{-1};
std::atomic<int> received{0};
int pipeEnds[2] = {-1, -1};

// Runs in signal context, so it keeps to lock-free atomics, write and _exit. A second signal of
// either kind ends the process at once, with 130 for SIGINT (128 + 2).
void noteSignal(int signal) {
    const int saved = errno;
    // The first asks for an orderly end; one more means the user will not wait for it.
    if (received.fetch_add(1, std::memory_order_relaxed) > 0) ::_exit(128 + signal);
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

RunSignals::RunSignals(std::function<void(const char*)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // If the pipe fails, the handlers are not installed and the signals keep their earlier action.
    // O_NONBLOCK lets the read loop below end once the pipe is empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeEnd.store(pipeEnds[1], std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT})
        sigaction(signal, &action, nullptr);
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[0], &byte, 1) == 1)
            onSignal_(byte == SIGINT ? "SIGINT" : "SIGTERM");
    });
}

// The handlers go first so that no new signal uses the pipe, and the notifier goes before the
// descriptor it watches is closed.
RunSignals::~RunSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT})
        sigaction(signal, &action, nullptr);
    writeEnd.store(-1, std::memory_order_relaxed);
    delete notifier_;
    for (int& end : pipeEnds)
        if (end >= 0) ::close(std::exchange(end, -1));
}

} // namespace divezuz::shell
