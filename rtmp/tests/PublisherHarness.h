#pragma once
// Runs an RTMPPublisher on its own serial queue for tests and records its events.

#include "platform/dispatch/SerialQueue.h"
#include "rtmp/RTMPPublisher.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace divezuz::testing {

class PublisherHarness {
public:
    using Event = RTMPPublisher::Event;

    explicit PublisherHarness(RTMPPublisher::Configuration configuration, RTMPTransportFactory factory = {})
        : queue("output.test") {
        queue.sync([&] {
            publisher = RTMPPublisher::make(std::move(configuration), queue, std::move(factory));
            publisher->setOnEvent([this](const Event& e) {
                std::lock_guard lock(mutex_);
                events_.push_back(e);
                changed_.notify_all();
            });
        });
    }
    ~PublisherHarness() {
        queue.sync([&] { publisher.reset(); });
        queue.shutdown();
    }

    void onQueue(std::function<void(RTMPPublisher&)> fn) {
        queue.sync([&] { fn(*publisher); });
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    /// Waits until an event of type E arrived (a failsafe timeout keeps a broken peer from hanging the test).
    template <typename E>
    std::optional<E> waitFor(std::chrono::milliseconds limit = std::chrono::seconds(180)) {
        std::unique_lock lock(mutex_);
        std::optional<E> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& e : events_)
                if (auto* hit = std::get_if<E>(&e.value)) return found = *hit, true;
            return false;
        });
        return found;
    }

    /// The first end of the publisher: published, failed or closed.
    std::optional<RTMPError> waitForFailure(std::chrono::milliseconds limit = std::chrono::seconds(180)) {
        auto failed = waitFor<Event::Failed>(limit);
        return failed ? std::optional(failed->error) : std::nullopt;
    }

    SerialQueue queue;
    std::shared_ptr<RTMPPublisher> publisher;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

} // namespace divezuz::testing
