#pragma once
/// One TCP connection to a phone: socket work on a shared network thread, every event handed to the
/// owner's queue. Nothing is dialled outside the networks this computer is attached to.

#include "platform/foundation/Bytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace divezuz {

class MainQueue;

class CompanionConnection {
public:
    /// Each runs as a task on the owner's queue, never after `cancel()` has been called there.
    struct Events {
        std::function<void()> ready;
        /// One chunk of at most `maxReceive` bytes; the next read starts only after `receive()`.
        std::function<void(Bytes)> received;
        /// The peer closed its side (`error` empty) or the connection failed or never opened.
        std::function<void(std::string error)> ended;
    };

    static constexpr std::size_t maxReceive = 262'144;
    /// Idle time before the first keep-alive probe, the probe interval and count, and the limit for
    /// unacknowledged data: a phone that vanishes without closing fails within about eight seconds.
    static constexpr int keepAliveIdleSeconds = 5;
    static constexpr int keepAliveIntervalSeconds = 1;
    static constexpr int keepAliveCount = 3;
    static constexpr int userTimeoutMs =
        (keepAliveIdleSeconds + keepAliveIntervalSeconds * keepAliveCount) * 1000;
    /// The interactive-video traffic class (DSCP AF41).
    static constexpr int trafficClass = 0x88;

    /// Resolves `host` (a name or a numeric address) and dials the first of its addresses that lies on an
    /// attached network; with none, `ended` reports that instead of dialling.
    static std::shared_ptr<CompanionConnection> open(const std::string& host, std::uint16_t port,
                                                     std::shared_ptr<MainQueue> queue, Events events);

    virtual ~CompanionConnection() = default;
    /// Asks for the next chunk (the first one is asked for when the connection is ready).
    virtual void receive() = 0;
    /// Queues the bytes behind what is already being written; errors show up as `ended`.
    virtual void send(Bytes bytes) = 0;
    /// Closes the socket; call it on the owner's queue, after which no event of this connection runs.
    virtual void cancel() = 0;
};

} // namespace divezuz
