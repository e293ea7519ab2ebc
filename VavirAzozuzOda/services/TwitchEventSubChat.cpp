/*
 * Keeps a Twitch EventSub WebSocket open and turns its frames into chat messages and status texts.
 * A start connects, the server's welcome names a session, and a worker subscribes that session
 * while the queue goes on handling frames. Every connect raises a generation number; timers and
 * link failures carry the number they were made under and do nothing once it is outdated. A lost
 * or silent link is replaced by a fresh one that needs a new subscription, whereas a move
 * requested by the server keeps the subscription and normally closes the old link at the new one's
 * welcome.
 */
#include "VavirAzozuzOda/services/TwitchEventSubChat.h"

#include "VavirAzozuzOda/services/EventSub.h"
#include "VavirAzozuzOda/services/TwitchClient.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/text/UnicodeText.h"

#include <boost/url/parse.hpp>

namespace divezuz {

namespace {

constexpr std::chrono::seconds retryDelay{3};
// Seconds allowed beyond the keepalive interval before a link counts as silent: with the initial
// `keepalive_` of 10 the limit is 15.
constexpr std::int64_t silenceGrace = 5;

// The parts of an address that decide which server is reached. Path and query are left out, so
// they play no role when two places are compared.
struct Place {
    std::string scheme, host, port;
};

// Scheme and host are case-insensitive, hence the lowercasing. A missing port becomes "443", so an
// address without a port equals the same one written with ":443". No value when the text is not an
// absolute URI.
std::optional<Place> placeOf(const std::string& url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) return std::nullopt;
    Place p{parsed->scheme(), parsed->host_address(),
            parsed->has_port() ? std::string(parsed->port()) : "443"};
    p.scheme = lowercased(p.scheme);
    p.host = lowercased(p.host);
    return p;
}

} // namespace

// The returned function owns both IDs and shares the client, so it can still run on a worker after
// the caller's own variables are gone.
EventSubSubscriber chatSubscriber(std::shared_ptr<const TwitchClient> api, std::string broadcasterID,
                                  std::string userID) {
    return [api = std::move(api), broadcasterID = std::move(broadcasterID), userID = std::move(userID)](
               const std::string& sessionID) { return api->subscribeChat(broadcasterID, userID, sessionID); };
}

// The constructor is private and `shared_from_this` needs an owning `shared_ptr`, so instances are
// created here.
std::shared_ptr<TwitchEventSubChat> TwitchEventSubChat::make(EventSubSubscriber subscribe,
                                                             std::string eventSubURL, MainQueue& queue,
                                                             ConnectionFactory connect) {
    return std::shared_ptr<TwitchEventSubChat>(
        new TwitchEventSubChat(std::move(subscribe), std::move(eventSubURL), queue, std::move(connect)));
}

TwitchEventSubChat::TwitchEventSubChat(EventSubSubscriber subscribe, std::string eventSubURL,
                                       MainQueue& queue, ConnectionFactory connect)
    : subscribe_(std::move(subscribe)), eventSubURL_(std::move(eventSubURL)), queue_(queue),
      connect_(std::move(connect)), return_(std::make_shared<Return>(queue)), lastFrame_(queue.now()) {}

// Covers a reader that goes without a stop. A worker shares `return_` but not the reader, so it
// can still look here later and find the queue gone; the lock waits for a post already under way.
TwitchEventSubChat::~TwitchEventSubChat() {
    LockGuard lock(return_->mutex);
    return_->queue = nullptr;
}

void TwitchEventSubChat::start(MessageCallback onMessage, StatusCallback onStatus) {
    // The strong `self` keeps the reader alive until the task has run, even if the owner lets go
    // right after calling.
    queue_.post([self = shared_from_this(), onMessage = std::move(onMessage),
                 onStatus = std::move(onStatus)]() mutable {
        self->onMessage_ = std::move(onMessage);
        self->onStatus_ = std::move(onStatus);
        self->running_ = true;
        self->connect(self->eventSubURL_, true);
    });
}

void TwitchEventSubChat::stop() {
    {
        // Now rather than on the queue: the owner may destroy the queue as soon as the stop has run there.
        LockGuard lock(return_->mutex);
        return_->queue = nullptr;
    }
    queue_.post([self = shared_from_this()] {
        self->running_ = false;
        // Timers and failure callbacks made earlier now carry an old number, so they stay without
        // effect even if `start` sets `running_` again.
        ++self->generation_;
        if (self->current_) {
            self->current_->connection->close(1001);
            if (self->current_->previous) self->current_->previous->close(1001);
        }
        self->current_.reset();
    });
}

void TwitchEventSubChat::report(std::string status) {
    if (onStatus_) onStatus_(std::move(status));
}

// `fresh` means a new session at the home address; otherwise this is a move to an address the
// server named. Raising the generation first disarms the retries, watchdogs and failure reports of
// the link being replaced.
void TwitchEventSubChat::connect(const std::string& url, bool fresh) {
    const auto generation = ++generation_;
    // A fresh link gets a new session, which must be subscribed again. After a requested move the
    // ID stays set, and the welcome then skips the subscription.
    if (fresh) subscribedSessionID_.reset();
    auto previous = current_;
    auto link = std::make_shared<Link>();
    link->connection = connect_(url, queue_);
    current_ = link;
    report("connecting");
    // Set before `open`, so the new link's first frame already finds the connection it replaces.
    if (!fresh && previous) link->previous = previous->connection;
    std::weak_ptr<TwitchEventSubChat> weak = shared_from_this();
    link->connection->open({nullptr,
                            [weak, link](WebSocketMessage message) {
                                if (auto self = weak.lock()) self->received(link, message);
                            },
                            [weak, generation](HttpError) {
                                if (auto self = weak.lock()) self->failed(generation);
                            }});
    // A move may have been pending, so the link given up can still hold the one before it; both
    // are closed.
    if (fresh && previous) {
        previous->connection->close(1001);
        if (previous->previous) previous->previous->close(1001);
    }
    armWatchdog(generation);
}

void TwitchEventSubChat::received(const std::shared_ptr<Link>& link, const WebSocketMessage& message) {
    if (!running_) return;
    // A binary frame counts only when it is text; anything else is not even a sign of life.
    if (message.binary && !isValidUTF8(message.data)) return;
    handleFrame(link, message.data);
}

void TwitchEventSubChat::handleFrame(const std::shared_ptr<Link>& link, std::string_view text) {
    // Counted before parsing: even a frame that cannot be parsed shows that the link is alive.
    lastFrame_ = queue_.now();
    auto previous = std::exchange(link->previous, nullptr);
    auto frame = EventSub::parse(text, queue_.wallNow());
    if (!frame) return;
    switch (frame->kind) {
    case EventSubMessage::Kind::welcome: {
        // The watchdog reads this when its timer fires, so a timer already running keeps its old
        // length but judges the silence by the new limit.
        keepalive_ = frame->keepaliveSeconds;
        if (previous) previous->close(1001);
        report("connected");
        if (subscribedSessionID_) break;
        subscribedSessionID_ = frame->sessionID;
        // The subscription is an HTTPS call: it blocks a worker, never this queue.
        // The call may outlast the reader and its queue, so the answer goes back only while the reader runs.
        WorkerPool::shared().async(
            [subscribe = subscribe_, session = frame->sessionID, back = return_, weak = weak_from_this()] {
                auto done = subscribe(session);
                if (done) return;
                // Posting under the lock: a stop that returned has seen no post begin after it.
                LockGuard lock(back->mutex);
                if (!back->queue) return;
                back->queue->post([weak, text = "subscribe failed: " + done.error().message()] {
                    if (auto self = weak.lock(); self && self->running_) self->report(text);
                });
            });
        break;
    }
    case EventSubMessage::Kind::notification:
        if (onMessage_ && frame->message) onMessage_(std::move(*frame->message));
        break;
    case EventSubMessage::Kind::reconnect:
        // Only our own EventSub service may move us; any other address is dropped and the link runs on.
        if (acceptsReconnectURL(frame->url)) connect(frame->url, false);
        break;
    case EventSubMessage::Kind::revocation:
        report("revoked " + frame->type + ": " + frame->status);
        break;
    case EventSubMessage::Kind::otherNotification:
    case EventSubMessage::Kind::unknown:
    case EventSubMessage::Kind::keepalive:
        break;
    }
}

// The target must be wss and share host and port with the home address, while path and query may
// differ. If either address cannot be parsed, the answer is no.
bool TwitchEventSubChat::acceptsReconnectURL(const std::string& url) const {
    const auto target = placeOf(url);
    const auto home = placeOf(eventSubURL_);
    return target && home && target->scheme == "wss" && target->host == home->host &&
           target->port == home->port;
}

void TwitchEventSubChat::failed(std::uint64_t generation) {
    if (!running_ || generation != generation_) return;
    report("disconnected");
    std::weak_ptr<TwitchEventSubChat> weak = shared_from_this();
    // The watchdog may come due during this delay. Whichever connects first raises `generation_`,
    // and the other then stops at its check.
    queue_.postAfter(retryDelay, [weak, generation] {
        auto self = weak.lock();
        if (!self || !self->running_ || generation != self->generation_) return;
        self->connect(self->eventSubURL_, true);
    });
}

// One timer per period instead of one per frame. With a limit of 15 s and the last frame at second
// 9, the check at 15 sees 6 s of quiet and arms again; the check at 30 sees 21 s and reconnects.
void TwitchEventSubChat::armWatchdog(std::uint64_t generation) {
    std::weak_ptr<TwitchEventSubChat> weak = shared_from_this();
    queue_.postAfter(std::chrono::seconds(keepalive_ + silenceGrace), [weak, generation] {
        auto self = weak.lock();
        if (!self || !self->running_ || generation != self->generation_) return;
        const auto quiet = self->queue_.now() - self->lastFrame_;
        if (quiet > std::chrono::seconds(self->keepalive_ + silenceGrace)) {
            self->report("silent; reconnecting");
            self->connect(self->eventSubURL_, true);
        } else {
            self->armWatchdog(generation);
        }
    });
}

} // namespace divezuz
