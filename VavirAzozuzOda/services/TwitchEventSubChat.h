#pragma once
/// Reads one Twitch channel's chat over the EventSub WebSocket: subscribes each welcomed session, follows
/// the server's reconnect requests, replaces silent links and retries failed ones, and reports short status
/// texts.

#include "VavirAzozuzOda/services/ChatMessage.h"
#include "VavirAzozuzOda/services/EventSubSubscriber.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/http/WebSocketConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

/// All state lives on `queue` ("twitch.eventsub"; a virtual queue in tests). `start` and `stop` only post
/// there. Callbacks run on the queue. Pending timers and link events hold the reader weakly and check a
/// generation counter, so after `stop()` nothing fires. A subscription still running on a worker when
/// `stop()` returns (or the reader goes) posts nothing more to `queue`, which its owner may then destroy.
class TwitchEventSubChat : public std::enable_shared_from_this<TwitchEventSubChat> {
public:
    using ConnectionFactory =
        std::function<std::shared_ptr<WebSocketConnection>(const std::string& url, MainQueue&)>;
    using MessageCallback = std::function<void(ChatMessage)>;
    using StatusCallback = std::function<void(std::string)>;

    /// `eventSubURL` is where every fresh link goes; a reconnect request is followed only to the same
    /// wss:// host and port.
    static std::shared_ptr<TwitchEventSubChat> make(EventSubSubscriber subscribe, std::string eventSubURL,
                                                    MainQueue& queue, ConnectionFactory connect);

    ~TwitchEventSubChat();

    void start(MessageCallback onMessage, StatusCallback onStatus);
    void stop();

private:
    struct Link {
        std::shared_ptr<WebSocketConnection> connection;
        /// The link a reconnect request replaces; closed when this one is welcomed.
        std::shared_ptr<WebSocketConnection> previous;
    };

    /// The way back to `queue` for work off it; shut when the reader stops.
    struct Return {
        explicit Return(MainQueue& owner) : queue(&owner) {}
        Mutex mutex;
        MainQueue* queue GUARDED_BY(mutex);
    };

    TwitchEventSubChat(EventSubSubscriber subscribe, std::string eventSubURL, MainQueue& queue,
                       ConnectionFactory connect);
    void connect(const std::string& url, bool fresh);
    void received(const std::shared_ptr<Link>& link, const WebSocketMessage& message);
    void handleFrame(const std::shared_ptr<Link>& link, std::string_view text);
    void failed(std::uint64_t generation);
    void armWatchdog(std::uint64_t generation);
    bool acceptsReconnectURL(const std::string& url) const;
    void report(std::string status);

    const EventSubSubscriber subscribe_;
    const std::string eventSubURL_;
    MainQueue& queue_;
    const ConnectionFactory connect_;
    const std::shared_ptr<Return> return_;

    // Queue-only state.
    std::shared_ptr<Link> current_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> subscribedSessionID_;
    std::int64_t keepalive_ = 10;
    MainQueue::TimePoint lastFrame_;
    bool running_ = false;
    MessageCallback onMessage_;
    StatusCallback onStatus_;
};

} // namespace divezuz
