#pragma once
/// A flag that a blocking call (a network round trip, a wait) checks and reacts to when another thread raises
/// it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace divezuz {

/// Copies share one flag; `cancel()` may be called from any thread, any number of times, and cannot be
/// undone. A default-constructed token is live and only ever cancelled by someone holding a copy.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    /// Waits until `duration` has passed or the token is cancelled; true when it was cancelled.
    bool waitFor(std::chrono::nanoseconds duration) const;

    /// Keeps `onCancel` registered while it lives. The callback runs once, on the cancelling thread (at
    /// once on the registering thread when the token is already cancelled); after the registration is gone
    /// it never runs, and destroying it waits for a callback that is running.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class CancelToken;
        struct State;
        Registration(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        void release();
        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<Registration::State> state_;
};

struct CancelToken::Registration::State {
    std::mutex lock;
    std::condition_variable changed;
    bool cancelled = false;
    bool running = false; ///< callbacks are being called, outside the lock
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};

} // namespace divezuz
