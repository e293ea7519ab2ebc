#pragma once
/// The one D-Bus connection to the desktop portal, and the thread "screencast.portal" serving it, that every
/// screen-sharing request and session of the process shares; it lives as long as any of them does.

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";

class PortalConnection {
public:
    /// The connection to the bus at `address` (the session bus when none), made on first use; one per bus.
    static std::shared_ptr<PortalConnection> forBus(const std::optional<std::string>& address);
    /// Lets the thread finish what was posted, closes the bus and joins the thread (from the portal
    /// thread itself the thread ends right after the task that dropped the last owner).
    ~PortalConnection();
    PortalConnection(const PortalConnection&) = delete;
    PortalConnection& operator=(const PortalConnection&) = delete;

    /// Runs `task` on the portal thread, after everything posted before it. Any thread.
    void post(std::function<void()> task);
    bool onPortalThread() const;

    struct SlotUnref {
        void operator()(sd_bus_slot* slot) const;
    };
    using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
    struct TimerUnref {
        void operator()(sd_event_source* source) const;
    };
    using Timer = std::unique_ptr<sd_event_source, TimerUnref>;
    struct MessageUnref {
        void operator()(sd_bus_message* message) const;
    };
    using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
    /// `reply` is null when the call could not be sent; `error` is set for an error or a timeout.
    using ReplyHandler = std::function<void(sd_bus_message* reply, const sd_bus_error* error)>;

    // Everything below runs on the portal thread only.

    /// Null when no bus could be reached; `busError()` then says why.
    sd_bus* bus() const;
    const std::string& busError() const;
    /// A method call to the portal's object; null when it cannot be made.
    Message newCall(const char* path, const char* interface, const char* member) const;
    /// A fresh `handle_token` and the Request path the portal derives from it for this connection.
    std::string newToken();
    std::string requestPath(std::string_view token) const;

    /// Sends `message`; `handler` gets its reply, or its error (a timeout after `timeout` too), unless the
    /// slot is dropped first. The error's text when it cannot be sent.
    std::expected<Slot, std::string> call(sd_bus_message* message, std::chrono::milliseconds timeout,
                                          ReplyHandler handler);
    /// Lets a call's answer arrive with nobody holding its slot.
    static void letGo(Slot slot);
    /// Every signal that the match rule `rule` matches, while the slot lives.
    Slot match(const std::string& rule, std::function<void(sd_bus_message*)> handler);
    /// `handler` once after `delay`, unless the timer is dropped first.
    Timer after(std::chrono::milliseconds delay, std::function<void()> handler);
    /// Sends a call whose answer nobody waits for (closing a request or a session).
    void send(sd_bus_message* message);

    /// `handler` is told when the portal's name leaves the bus; the id removes the watch.
    std::uint64_t watchPortalGone(std::function<void()> handler);
    void unwatchPortalGone(std::uint64_t id);

private:
    struct Loop;
    explicit PortalConnection(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
    std::shared_ptr<Loop> loop_;
};

/// The match rule of `member` signals of `interface` sent by the portal at `path`.
std::string portalSignalRule(std::string_view path, std::string_view interface, std::string_view member);

} // namespace divezuz
