/*
 * An HTTPS and WebSocket server on loopback that answers from a table of routes and logs the
 * requests it gets. Each connection runs serve, which either answers requests in a loop through
 * answer or, for an upgrade on an accepted path, becomes a WebSocket peer. Test threads change
 * routes, read the log and take peers under the server's lock. Writes to a WebSocket are instead
 * posted to its executor, so only the server thread touches the stream. plainHttpGet is a separate
 * blocking client without TLS.
 */
#include "tests/support/FakePlatformServer.h"

#include "tests/support/LoopbackTlsServer.h"

#include <arpa/inet.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace divezuz::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// With this token co_await hands back the error code as the first tuple element instead of
// throwing, so a lost connection is an ordinary branch.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

// HTTP header names ignore case. The characters are taken as unsigned because std::tolower is
// undefined for negative values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

// Gives the first match when a header is repeated. An absent header and one with an empty value
// both give an empty string.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return {};
}

// The value comes back percent-decoded: for the target /cb?code=4%2F0A, code is 4/0A. The first
// match wins, and an unparsable target gives an empty string.
std::string RecordedRequest::queryValue(std::string_view name) const {
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return {};
    for (auto param : url->params())
        if (param.key == name) return param.value;
    return {};
}

using WebSocketStream = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// State of one WebSocket link, shared by the connection's coroutine, pending writes and the
// handles given to tests, so it lives until the last of them lets go. The stream and the outgoing
// queue belong to the server thread; open and closeCode are read by tests and guarded by lock.
struct FakeWebSocketPeer::Impl : std::enable_shared_from_this<FakeWebSocketPeer::Impl> {
    Impl(WebSocketStream stream, std::string target) : ws(std::move(stream)), target(std::move(target)) {}

    WebSocketStream ws;
    const std::string target;
    // Touched on the server thread only.
    std::deque<std::pair<bool, std::string>> outgoing;
    // True while an async_write is pending. Beast permits only one at a time on a stream, so later
    // messages wait in outgoing.
    bool writing = false;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool open = true;
    // Set only when the other side sent a close frame; stays empty when the connection just broke.
    std::optional<int> closeCode;

    void markClosed() {
        std::lock_guard guard(lock);
        open = false;
        changed.notify_all();
    }

    // Starts one write if none is running, and its completion calls pump again, so messages leave
    // in the order they were queued. A call during a write does nothing, as that completion will
    // pick up the rest.
    void pump() {
        if (writing || outgoing.empty()) return;
        writing = true;
        auto [binary, data] = std::move(outgoing.front());
        outgoing.pop_front();
        ws.binary(binary);
        // asio::buffer does not copy, so the completion handler holds the data until the write is
        // over.
        auto buffer = std::make_shared<std::string>(std::move(data));
        ws.async_write(asio::buffer(*buffer),
                       [self = shared_from_this(), buffer](beast::error_code, std::size_t) {
                           self->writing = false;
                           self->pump();
                       });
    }

    // Incoming messages are discarded, but the read must stay pending: Beast handles pings and
    // close frames only while reading.
    asio::awaitable<void> readUntilClosed() {
        beast::flat_buffer buffer;
        for (;;) {
            auto [error, n] = co_await ws.async_read(buffer, tuple);
            (void)n;
            buffer.consume(buffer.size());
            if (error) {
                // The code is stored before markClosed wakes the waiters, so whoever returns from
                // waitClosed can read it. The guard ends with this block because markClosed takes
                // the same non-recursive lock.
                if (error == beast::websocket::error::closed) {
                    std::lock_guard guard(lock);
                    closeCode = ws.reason().code;
                }
                markClosed();
                co_return;
            }
        }
    }
};

// May be called from any thread and returns before the message is sent. The posted work holds
// impl, so the handle may go away meanwhile.
void FakeWebSocketPeer::send(std::string text) {
    asio::post(impl_->ws.get_executor(), [impl = impl_, text = std::move(text)]() mutable {
        impl->outgoing.emplace_back(false, std::move(text));
        impl->pump();
    });
}

void FakeWebSocketPeer::sendBinary(std::string bytes) {
    asio::post(impl_->ws.get_executor(), [impl = impl_, bytes = std::move(bytes)]() mutable {
        impl->outgoing.emplace_back(true, std::move(bytes));
        impl->pump();
    });
}

// Closes the TCP socket with no close frame and no TLS shutdown, as a broken network would. The
// pending read then fails and marks the link closed, leaving closeCode empty.
void FakeWebSocketPeer::drop() {
    asio::post(impl_->ws.get_executor(), [impl = impl_] {
        beast::error_code ignored;
        beast::get_lowest_layer(impl->ws).socket().close(ignored);
    });
}

std::string FakeWebSocketPeer::target() const {
    return impl_->target;
}

std::optional<int> FakeWebSocketPeer::closeCode() const {
    std::lock_guard guard(impl_->lock);
    return impl_->closeCode;
}

// Returns at once if the link is already closed, and false if it is still open when the timeout
// ends.
bool FakeWebSocketPeer::waitClosed(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(impl_->lock);
    return impl_->changed.wait_for(guard, timeout, [&] { return !impl_->open; });
}

bool FakeWebSocketPeer::isOpen() const {
    std::lock_guard guard(impl_->lock);
    return impl_->open;
}

struct FakePlatformServer::Impl {
    // Members are initialised in declaration order, so certificate must stay declared before
    // server, which is built from it.
    explicit Impl(TestCertificate c) : certificate(std::move(c)), server(certificate) {}

    TestCertificate certificate;
    LoopbackTlsServer server;

    mutable std::mutex lock;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<RecordedRequest> log;
    std::set<std::string> webSocketPaths;
    std::condition_variable webSocketArrived;
    // Links not yet handed out by nextWebSocket. webSockets below keeps each accepted link, closed
    // ones too, for the count and for stop.
    std::deque<std::shared_ptr<FakeWebSocketPeer::Impl>> newWebSockets;
    std::vector<std::shared_ptr<FakeWebSocketPeer::Impl>> webSockets;

    // Logs the request even when no route matches. The handler is copied under the lock and called
    // without it, so a handler may itself call route or requests on this server without deadlock.
    FakeResponse answer(const RecordedRequest& request) {
        Handler handler;
        {
            std::lock_guard guard(lock);
            log.push_back(request);
            auto it = routes.find({request.method, request.path});
            if (it != routes.end()) handler = it->second;
        }
        if (!handler) return FakeResponse::json(404, R"({"error":"not_found"})");
        return handler(request);
    }

    // Handles one connection: the TLS handshake, then request after request until an error, a
    // client that does not want keep-alive, a silent answer or an upgrade.
    asio::awaitable<void> serve(std::shared_ptr<LoopbackTlsServer::Stream> stream) {
        auto [handshakeError] = co_await stream->async_handshake(ssl::stream_base::server, tuple);
        if (handshakeError) co_return;
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> in;
            auto [readError, n] = co_await http::async_read(*stream, buffer, in, tuple);
            (void)n;
            if (readError) co_return;
            bool upgrade = false;
            {
                // An upgrade request for a path that was not registered is treated as a plain
                // request, so without a route it gets 404. The query is cut off before the lookup.
                std::lock_guard guard(lock);
                upgrade = beast::websocket::is_upgrade(in) &&
                          webSocketPaths.count(std::string(in.target().substr(0, in.target().find('?'))));
            }
            if (upgrade) {
                server.release(stream); // the link owns the connection from here on
                auto peer = std::make_shared<FakeWebSocketPeer::Impl>(WebSocketStream(std::move(*stream)),
                                                                      std::string(in.target()));
                // The upgrade request has already been read from the stream, so it is passed in
                // instead of letting Beast read another.
                auto [acceptError] = co_await peer->ws.async_accept(in, tuple);
                if (acceptError) co_return;
                {
                    // Registered only after the handshake succeeded, so nextWebSocket never hands
                    // out a link that failed to open.
                    std::lock_guard guard(lock);
                    newWebSockets.push_back(peer);
                    webSockets.push_back(peer);
                }
                webSocketArrived.notify_all();
                co_await peer->readUntilClosed();
                co_return;
            }
            RecordedRequest request;
            request.method = std::string(in.method_string());
            request.target = std::string(in.target());
            // For /a?b=1 the path is /a and the query b=1. Without a question mark q is npos, and
            // substr takes the whole target as path.
            const auto q = request.target.find('?');
            request.path = request.target.substr(0, q);
            request.query = q == std::string::npos ? "" : request.target.substr(q + 1);
            for (const auto& field : in)
                request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            request.body = in.body();
            FakeResponse response = answer(request);
            // Keeps the connection open without a reply until the server stops, so the client runs
            // into its own timeout.
            if (response.silent) {
                auto [waited] = co_await server.stopped().async_wait(tuple);
                (void)waited;
                co_return;
            }
            http::response<http::string_body> out;
            out.version(11);
            out.result(static_cast<unsigned>(response.status));
            out.set(http::field::content_type, response.contentType);
            // insert adds instead of replacing, so a name listed twice is sent twice.
            for (const auto& [name, value] : response.headers)
                out.insert(name, value);
            // These statuses carry no body on the wire, whatever the script says.
            const bool bodiless = response.status == 204 || response.status == 304 || response.status < 200;
            if (!bodiless) out.body() = response.body;
            out.keep_alive(in.keep_alive());
            // Derives the length headers from the body, so it has to come after the body is set.
            out.prepare_payload();
            auto [writeError, written] = co_await http::async_write(*stream, out, tuple);
            (void)written;
            if (writeError || !in.keep_alive()) co_return;
        }
    }
};

FakePlatformServer::FakePlatformServer(TestCertificate certificate)
    : impl_(std::make_unique<Impl>(std::move(certificate))) {
    // Awaited from a coroutine of its own rather than returned: gcc 12 otherwise warns falsely about
    // Asio's frame allocation. The closure lives in the server, which outlives every connection.
    impl_->server.start(
        [impl = impl_.get()](std::shared_ptr<LoopbackTlsServer::Stream> stream) -> asio::awaitable<void> {
            co_await impl->serve(std::move(stream));
        });
}

FakePlatformServer::~FakePlatformServer() {
    stop();
}

// Links were released from the server when they upgraded, so their sockets are closed here. That
// ends the read each one is waiting on.
void FakePlatformServer::stop() {
    impl_->server.stop([this] {
        boost::system::error_code ignored;
        std::lock_guard guard(impl_->lock);
        for (const auto& peer : impl_->webSockets)
            beast::get_lowest_layer(peer->ws).socket().close(ignored);
    });
}

// Replaces an earlier handler for the same method and path; requests already being answered keep
// their copy. The path is matched exactly and without a query.
void FakePlatformServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard guard(impl_->lock);
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakePlatformServer::route(std::string method, std::string path, FakeResponse response) {
    route(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

// Needs at least one response, since the index is capped at size() - 1. With two responses,
// successive requests get entries 0, 1, 1 and so on.
void FakePlatformServer::routeSequence(std::string method, std::string path,
                                       std::vector<FakeResponse> responses) {
    // Shared because answer copies the handler for each request; a counter held by value would
    // start from 0 in each copy.
    auto next = std::make_shared<std::size_t>(0);
    route(std::move(method), std::move(path), [responses, next](const RecordedRequest&) {
        const auto i = std::min(*next, responses.size() - 1);
        ++*next;
        return responses[i];
    });
}

void FakePlatformServer::acceptWebSockets(std::string path) {
    std::lock_guard guard(impl_->lock);
    impl_->webSocketPaths.insert(std::move(path));
}

// Hands out each link once, in order of arrival, or null when none came in time. A link may
// already have closed again while it was queued.
std::shared_ptr<FakeWebSocketPeer> FakePlatformServer::nextWebSocket(std::chrono::milliseconds timeout) {
    std::unique_lock guard(impl_->lock);
    if (!impl_->webSocketArrived.wait_for(guard, timeout, [&] { return !impl_->newWebSockets.empty(); }))
        return nullptr;
    auto peer = impl_->newWebSockets.front();
    impl_->newWebSockets.pop_front();
    return std::make_shared<FakeWebSocketPeer>(peer);
}

// Counts the links accepted so far, including closed ones and those already handed out.
std::size_t FakePlatformServer::webSocketCount() const {
    std::lock_guard guard(impl_->lock);
    return impl_->webSockets.size();
}

std::string FakePlatformServer::webSocketBaseURL() const {
    return "wss://127.0.0.1:" + std::to_string(port());
}

std::uint16_t FakePlatformServer::port() const {
    return impl_->server.port();
}

std::string FakePlatformServer::baseURL() const {
    return "https://127.0.0.1:" + std::to_string(port());
}

const std::vector<std::uint8_t>& FakePlatformServer::certificateDER() const {
    return impl_->certificate.certificateDER;
}

// Returns a copy taken under the lock, so the caller can go through it while new requests are
// logged.
std::vector<RecordedRequest> FakePlatformServer::requests() const {
    std::lock_guard guard(impl_->lock);
    return impl_->log;
}

std::vector<RecordedRequest> FakePlatformServer::requests(std::string_view method,
                                                          std::string_view path) const {
    std::vector<RecordedRequest> out;
    // Iterates over a private copy of the log, which is why its entries can be moved out.
    for (auto& r : requests())
        if (r.method == method && r.path == path) out.push_back(std::move(r));
    return out;
}

std::size_t FakePlatformServer::count(std::string_view method, std::string_view path) const {
    return requests(method, path).size();
}

// Blocks the calling thread and returns the raw answer, status line and headers included. It is
// empty when connecting or sending fails, and holds what had arrived so far when the timeout
// strikes. The timeout covers only the reading.
std::string plainHttpGet(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE could end the test process.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            char buffer[4096];
            for (;;) {
                // The remaining time is worked out anew each round, so a server that sends byte by
                // byte cannot stretch the wait.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
                const auto n = ::recv(fd, buffer, sizeof buffer, 0);
                // 0 means the peer closed, the normal end since the request asked for Connection:
                // close.
                if (n <= 0) break;
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return answer;
}

} // namespace divezuz::testing
