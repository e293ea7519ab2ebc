#pragma once
/// SIGTERM and SIGINT for a scripted run: each one reaches the main loop as a call, whichever thread the
/// kernel handed it to. A second one ends the process at once.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace divezuz::shell {

class RunSignals : public QObject {
public:
    /// `onSignal` runs on the main loop with the signal's name ("SIGTERM"); only one watcher may exist.
    explicit RunSignals(std::function<void(const char* name)> onSignal, QObject* parent = nullptr);
    ~RunSignals() override;
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

private:
    std::function<void(const char*)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace divezuz::shell
