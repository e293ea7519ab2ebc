// The second and last file that compiles Boost.Beast: WebSocket links, all on one shared network thread.
#include "platform/http/WebSocketConnection.h"

#include "platform/http/TlsVerification.h"

#include "platform/dispatch/NetworkThread.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <openssl/err.h>

namespace divezuz {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr auto awaitTuple = asio::as_tuple(asio::use_awaitable);

/// The network thread of every WebSocket link, joined when the process exits.
asio::io_context& networkIO() {
    static NetworkThread thread("ws.network");
    return thread.io();
}

HttpError webSocketError(HttpError::Kind kind, const boost::system::error_code& ec) {
    if (ec.category() == asio::error::get_ssl_category()) {
        char text[256] = {};
        ERR_error_string_n(static_cast<unsigned long>(ec.value()), text, sizeof text);
        return {HttpError::Kind::tlsFailed, text};
    }
    if (ec == beast::error::timeout) return {HttpError::Kind::timedOut, {}};
    return {kind, ec.message()};
}

class BeastWebSocket final : public WebSocketConnection, public std::enable_shared_from_this<BeastWebSocket> {
public:
    BeastWebSocket(WebSocketOptions options, MainQueue& owner)
        : options_(std::move(options)), owner_(&owner), context_(ssl::context::tls_client) {}

    void open(Handlers handlers) override {
        handlers_ = std::make_shared<const Handlers>(std::move(handlers));
        asio::co_spawn(networkIO(), run(shared_from_this()), asio::detached);
    }

    void close(std::uint16_t code) override {
        stopDelivering();
        // Handlers often own their connection (through their owner's state): kept past the end of the
        // link, they would keep it and everything it holds alive for ever.
        handlers_.reset();
        closeLink(code);
    }

    /// Ends the link on the network thread; callable from any thread.
    void closeLink(std::uint16_t code) {
        asio::post(networkIO(), [self = shared_from_this(), code] {
            self->closing_ = true;
            if (!self->ws_) return;
            if (!self->established_) {
                beast::get_lowest_layer(*self->ws_).close();
                return;
            }
            beast::get_lowest_layer(*self->ws_).expires_after(std::chrono::seconds(5));
            self->ws_->async_close(websocket::close_reason(code), [self](beast::error_code) {
                beast::get_lowest_layer(*self->ws_).close();
            });
        });
    }

    void detach() override {
        stopDelivering();
        handlers_.reset();
    }

    /// From here on nothing reaches the owner's queue, which may be gone as soon as this returns.
    void stopDelivering() {
        LockGuard lock(ownerMutex_);
        owner_ = nullptr;
        detached_ = true;
    }

private:
    template <typename F> void deliver(F&& call) {
        // Posting under the lock: a detach that returned has seen no post begin after it.
        LockGuard lock(ownerMutex_);
        if (!owner_) return;
        owner_->post([self = shared_from_this(), call = std::forward<F>(call)]() mutable {
            if (self->detached_) return;
            // Held here, so a handler may close its own link while it runs.
            auto handlers = self->handlers_;
            if (handlers) call(*handlers, *self);
        });
    }

    void fail(HttpError error) {
        if (closing_) return;
        deliver([error](const Handlers& h, BeastWebSocket& self) {
            // Nothing follows a failure: the handlers go now, with whatever they own.
            self.handlers_.reset();
            if (h.failed) h.failed(error);
        });
    }

    static asio::awaitable<void> run(std::shared_ptr<BeastWebSocket> self) {
        auto url = boost::urls::parse_absolute_uri(self->options_.url);
        if (!url || url->host().empty()) co_return self->fail({HttpError::Kind::invalidURL, {}});
        std::string scheme = url->scheme();
        for (auto& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "wss") co_return self->fail({HttpError::Kind::insecureScheme, {}});
        const std::string host = url->host_address();
        const std::string port = url->has_port() ? std::string(url->port()) : "443";
        std::string target(url->encoded_path());
        if (target.empty()) target = "/";
        if (url->has_query()) target += "?" + std::string(url->encoded_query());
        if (auto configured = configureClientTLS(self->context_, host, self->options_.loopbackPinDER);
            !configured)
            co_return self->fail(configured.error());
        if (self->closing_) co_return;
        // The stream is made only now: OpenSSL copies the verification settings when it is created.
        self->ws_.emplace(networkIO(), self->context_);
        auto& ws = *self->ws_;
        setServerName(ws.next_layer().native_handle(), host);

        auto& lowest = beast::get_lowest_layer(ws);
        lowest.expires_after(self->options_.openTimeout);
        tcp::resolver resolver(networkIO());
        auto [resolveError, endpoints] = co_await resolver.async_resolve(host, port, awaitTuple);
        if (resolveError) co_return self->fail(webSocketError(HttpError::Kind::resolveFailed, resolveError));
        auto [connectError, endpoint] = co_await lowest.async_connect(endpoints, awaitTuple);
        (void)endpoint;
        if (connectError) co_return self->fail(webSocketError(HttpError::Kind::connectFailed, connectError));
        auto [tlsError] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, awaitTuple);
        if (tlsError) co_return self->fail(webSocketError(HttpError::Kind::tlsFailed, tlsError));
        auto [wsError] =
            co_await ws.async_handshake(std::string(url->encoded_host_and_port()), target, awaitTuple);
        if (wsError) co_return self->fail(webSocketError(HttpError::Kind::transferFailed, wsError));
        lowest.expires_never();
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        self->established_ = true;
        if (self->closing_) co_return;
        self->deliver([](const Handlers& h, BeastWebSocket&) {
            if (h.opened) h.opened();
        });

        beast::flat_buffer buffer;
        for (;;) {
            auto [readError, n] = co_await ws.async_read(buffer, awaitTuple);
            (void)n;
            if (readError) co_return self->fail(webSocketError(HttpError::Kind::transferFailed, readError));
            WebSocketMessage message{!ws.got_text(), beast::buffers_to_string(buffer.data())};
            buffer.consume(buffer.size());
            self->deliver([message = std::move(message)](const Handlers& h, BeastWebSocket&) mutable {
                if (h.received) h.received(std::move(message));
            });
        }
    }

    const WebSocketOptions options_;
    Mutex ownerMutex_;
    // None once detached or closed.
    MainQueue* owner_ GUARDED_BY(ownerMutex_);
    // Touched on the owner's queue only (set before the link starts); dropped when the link ends.
    std::shared_ptr<const Handlers> handlers_;
    std::atomic<bool> detached_ = false;
    // Touched on the network thread only.
    ssl::context context_;
    // Asio's TLS stream, not Beast's wrapper: Boost 1.81 declares the wrapper's websocket teardown twice,
    // which clang rejects as ambiguous.
    std::optional<websocket::stream<ssl::stream<beast::tcp_stream>>> ws_;
    bool established_ = false;
    bool closing_ = false;
};

/// What the owner holds: the link lives on while its network work finishes, so the owner letting go of
/// this is what tells it that nobody is left to hear from it.
class OwnedWebSocket final : public WebSocketConnection {
public:
    OwnedWebSocket(WebSocketOptions options, MainQueue& owner)
        : link_(std::make_shared<BeastWebSocket>(std::move(options), owner)) {}
    ~OwnedWebSocket() override {
        if (closed_) return;
        link_->stopDelivering();
        if (opened_) link_->closeLink(1001);
    }

    void open(Handlers handlers) override {
        opened_ = true;
        link_->open(std::move(handlers));
    }
    void close(std::uint16_t code) override {
        closed_ = true;
        link_->close(code);
    }
    void detach() override { link_->detach(); }

private:
    std::shared_ptr<BeastWebSocket> link_;
    bool opened_ = false;
    bool closed_ = false;
};

} // namespace

std::shared_ptr<WebSocketConnection> makeWebSocketConnection(WebSocketOptions options, MainQueue& owner) {
    return std::make_shared<OwnedWebSocket>(std::move(options), owner);
}

} // namespace divezuz
