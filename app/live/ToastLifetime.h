#pragma once
/// How long the replay toast of the notice line stays: 5 s from when the line shows it, unless a
/// newer toast replaced it; a line that leaves the screen takes its unchanged toast with it.

#include "platform/dispatch/CancelHandle.h"
#include "platform/dispatch/MainQueue.h"

#include <functional>
#include <optional>
#include <string>

namespace divezuz::live {

class ToastLifetime {
public:
    using Current = std::function<std::optional<std::string>()>;

    /// `current` reads the model's toast; `clear` removes it.
    ToastLifetime(MainQueue& queue, Current current, std::function<void()> clear);
    ~ToastLifetime();
    ToastLifetime(const ToastLifetime&) = delete;
    ToastLifetime& operator=(const ToastLifetime&) = delete;

    /// What the line shows now: the toast while it is on screen, none otherwise. A new text starts its
    /// own 5 s; the line going away clears the toast it was timing.
    void showing(const std::optional<std::string>& toast);

    static constexpr std::chrono::seconds lifetime{5};

private:
    /// Ends the running wait: the toast goes when it is still the one that wait was for.
    void endWait();

    MainQueue& queue_;
    Current current_;
    std::function<void()> clear_;
    std::optional<std::string> timing_;
    CancelHandle wait_;
};

} // namespace divezuz::live
