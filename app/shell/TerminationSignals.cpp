#include "app/shell/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace divezuz::shell {

namespace {

constexpr std::array caught{SIGTERM, SIGINT, SIGHUP};

/// The pipe's ends, made once and kept for the process's life: a signal during the teardown after the
/// watcher is gone still only writes a byte instead of ending the process half-way.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};
std::atomic<int> received{0};
std::atomic<bool> againEndsAtOnce{false};

/// Any thread, any moment: async-signal-safe calls only.
void noteSignal(int signal) {
    const int saved = errno;
    if (received.fetch_add(1, std::memory_order_relaxed) > 0 &&
        againEndsAtOnce.load(std::memory_order_relaxed))
        ::_exit(128 + signal);
    if (const int fd = writeEnd.load(std::memory_order_relaxed); fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void makePipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        readEnd.store(ends[0], std::memory_order_relaxed);
        writeEnd.store(ends[1], std::memory_order_relaxed);
    });
}

} // namespace

void TerminationSignals::catchSignals() {
    makePipe();
    struct sigaction action {};
    action.sa_handler = noteSignal;
    // The others stay deliverable while one is handled, so a second one can end the process at once.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : caught)
        ::sigaction(signal, &action, nullptr);
    // A mask inherited from whoever started the studio would hold them back in every thread.
    sigset_t set;
    sigemptyset(&set);
    for (int signal : caught)
        sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

const char* TerminationSignals::name(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

TerminationSignals::TerminationSignals(std::function<void(const char*)> onSignal, Again again,
                                       QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    againEndsAtOnce.store(again == Again::endsAtOnce, std::memory_order_relaxed);
    // Again, since a crash reporter set up since (the test runner's is one) may have put its own
    // handler in place, which would end the process on the spot.
    catchSignals();
    const int fd = readEnd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, fd] {
        unsigned char byte = 0;
        while (::read(fd, &byte, 1) == 1)
            onSignal_(name(byte));
    });
}

TerminationSignals::~TerminationSignals() {
    delete notifier_;
}

} // namespace divezuz::shell
