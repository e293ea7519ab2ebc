#pragma once
/// SIGTERM, SIGINT and SIGHUP as requests to end in order: each reaches the main loop as a call,
/// whichever thread the kernel hands it to. None of them is ever blocked, so every program that any
/// thread starts (a library's helper, a sandbox, a bus) begins with all three as they should be.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace divezuz::shell {

class TerminationSignals : public QObject {
public:
    /// What another signal means while the first one's end is under way.
    enum class Again {
        joins,     ///< the end already under way takes it along
        endsAtOnce ///< the user will not wait: the process ends with 128 + the signal's number
    };

    /// Catches the three from now on, for the rest of the process: a handler that only writes the
    /// signal's number to a pipe. Call first thing in main; what arrives before a watcher exists waits
    /// in the pipe. Calling it again puts the handler back where something replaced it.
    static void catchSignals();

    /// `onSignal` runs on this thread's loop with the signal's name ("SIGHUP"); only one watcher may
    /// exist at a time. Catches the signals itself if `catchSignals` was not called.
    TerminationSignals(std::function<void(const char* name)> onSignal, Again again,
                       QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// The name of a caught signal ("SIGTERM"), or "a signal" for any other number.
    static const char* name(int signal);

private:
    std::function<void(const char*)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace divezuz::shell
