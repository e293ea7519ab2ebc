#pragma once
/// The one road out of the studio. Ctrl+Q, the last window closing, SIGTERM and the session's logout
/// all ask here; only Ctrl+Q asks before stopping a live stream, a request while one is already
/// finishing joins it, and the finishing step (stop everything, save, shut the model down) runs
/// exactly once before the event loop quits.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QSocketNotifier;

namespace divezuz::shell {

class QuitCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Source { menu, lastWindow, signal, logout };

    struct Hooks {
        std::function<bool()> isLive;
        std::function<bool()> isRecording;
        /// Something runs that must be stopped before the process ends: live, recording, replay.
        std::function<bool()> hasSession;
        /// Stops the session and calls back when it has stopped (never, if it hangs).
        std::function<void(std::function<void()> done)> stopAll;
        /// Saves, flushes and shuts the model down.
        std::function<void()> finish;
        /// Asks "You are live"; true for "Stop and Quit".
        std::function<bool(bool recording)> confirmWhileLive;
    };

    explicit QuitCoordinator(Hooks hooks, QObject* parent = nullptr);
    ~QuitCoordinator() override;

    /// Sends SIGTERM here instead of ending the process: call on the main thread before it starts
    /// other threads, so they inherit the blocked signal. Threads that libraries started while they
    /// loaded (WebKit's JavaScript engine does) catch it and only note it for the main loop.
    static void blockTerminationSignal();
    /// Starts watching for SIGTERM on this thread's loop (after `blockTerminationSignal`), wherever
    /// it lands.
    void watchTerminationSignal();

    /// True when the quit went ahead; false when the user kept the studio running.
    bool request(Source source);

    bool isFinishing() const { return finishing_; }
    bool hasFinished() const { return finished_; }

    /// How long a stop may take before the studio quits anyway.
    static constexpr std::chrono::milliseconds stopLimit{5000};

signals:
    /// The finishing step has run; the application quits its event loop next.
    void finished();

private:
    void finishOnce();

    Hooks hooks_;
    bool finishing_ = false;
    bool finished_ = false;
    QTimer stopTimer_;
    int signalFd_ = -1;
    QSocketNotifier* signalNotifier_ = nullptr;
    QSocketNotifier* eventNotifier_ = nullptr;
};

} // namespace divezuz::shell
