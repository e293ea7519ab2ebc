#pragma once
/// One connection to the Avahi daemon with its own event thread; browsers and resolvers run on it.

#include <expected>
#include <functional>
#include <memory>
#include <string>

struct AvahiClient;
struct AvahiThreadedPoll;

namespace divezuz {

class AvahiSession {
public:
    /// Connects and starts the event thread. `lost` runs on that thread when the daemon goes away
    /// later. Fails with the daemon's reason when it cannot be reached.
    static std::expected<std::unique_ptr<AvahiSession>, std::string>
    open(std::function<void(std::string)> lost);
    ~AvahiSession();
    AvahiSession(const AvahiSession&) = delete;
    AvahiSession& operator=(const AvahiSession&) = delete;

    /// Runs `work` with the event thread held off, for creating and freeing Avahi objects. Never call it
    /// from the event thread: callbacks there already hold the loop.
    void locked(const std::function<void(AvahiClient*)>& work);

private:
    AvahiSession() = default;
    static void clientState(AvahiClient* client, int state, void* self);

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    std::function<void(std::string)> lost_;
};

} // namespace divezuz
