#pragma once
/// The one road out of the studio. Ctrl+Q, the last window closing, SIGTERM, SIGINT, SIGHUP and the
/// session's logout all ask here; only Ctrl+Q asks before stopping a live stream, a request while one is
/// already finishing joins it, and the finishing step (stop everything, save, shut the model down) runs
/// exactly once before the event loop quits.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace divezuz::shell {

class TerminationSignals;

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

    /// Starts watching for SIGTERM, SIGINT and SIGHUP on this thread's loop, whichever thread they
    /// land on (`TerminationSignals`); each one takes the quit road, and another one joins it.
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
    TerminationSignals* signals_ = nullptr;
};

} // namespace divezuz::shell
