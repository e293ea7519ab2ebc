#pragma once
/// A WebSocket client over TLS (wss://) whose events reach the owner's queue, verified like every HTTPS
/// request.

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bytes.h"
#include "platform/http/HttpError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

struct WebSocketMessage {
    bool binary = false;
    std::string data;
    friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;
};

struct WebSocketOptions {
    /// wss:// only.
    std::string url;
    /// A DER certificate that is the only trust anchor, and must be the server's own, for loopback hosts.
    std::optional<Bytes> loopbackPinDER;
    /// For connecting and both handshakes.
    std::chrono::milliseconds openTimeout = std::chrono::seconds(60);
};

/// Every handler runs on the owner's queue, one message at a time and in arrival order (one read is
/// outstanding per connection). `open`, `close` and `detach` are called on that queue too. After `close`,
/// `detach` or `failed` no handler runs again and the handlers are released, so they may own the
/// connection. Connections run on one shared network thread; any number may be open at once.
class WebSocketConnection {
public:
    struct Handlers {
        std::function<void()> opened;
        std::function<void(WebSocketMessage)> received;
        /// The connection could not open, broke, or the server closed it.
        std::function<void(HttpError)> failed;
    };

    virtual ~WebSocketConnection() = default;
    virtual void open(Handlers handlers) = 0;
    /// Sends a close frame with `code` (1001, going away, by default) and drops the link; no handler runs
    /// after.
    virtual void close(std::uint16_t code = 1001) = 0;
    /// Stops every further handler without closing; for an owner that is going away.
    virtual void detach() = 0;
};

std::shared_ptr<WebSocketConnection> makeWebSocketConnection(WebSocketOptions options, MainQueue& owner);

} // namespace divezuz
