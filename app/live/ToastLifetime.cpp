#include "app/live/ToastLifetime.h"

#include <utility>

namespace divezuz::live {

ToastLifetime::ToastLifetime(MainQueue& queue, Current current, std::function<void()> clear)
    : queue_(queue), current_(std::move(current)), clear_(std::move(clear)) {}

ToastLifetime::~ToastLifetime() {
    wait_.cancel();
}

void ToastLifetime::showing(const std::optional<std::string>& toast) {
    if (toast == timing_) {
        return;
    }
    endWait();
    timing_ = toast;
    if (!toast) {
        return;
    }
    wait_ = queue_.postAfter(lifetime, [this, text = *toast] {
        timing_.reset();
        wait_ = {};
        if (current_() == text) {
            clear_();
        }
    });
}

void ToastLifetime::endWait() {
    std::optional<std::string> was = std::exchange(timing_, std::nullopt);
    if (!was) {
        return;
    }
    wait_.cancel();
    wait_ = {};
    // A cancelled wait still compares: a newer toast stays, the one it was timing goes.
    if (current_() == was) {
        clear_();
    }
}

} // namespace divezuz::live
