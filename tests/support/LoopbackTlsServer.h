#pragma once
/// What every loopback HTTPS test server shares: a listener on a free port of 127.0.0.1 with a test
/// certificate, one server thread, a coroutine per connection, and a stop that closes them all.

#include "tests/support/TestCertificate.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace divezuz::testing {

class LoopbackTlsServer {
public:
    using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
    /// Serves one accepted connection, TLS handshake included.
    using Serve = std::function<boost::asio::awaitable<void>(std::shared_ptr<Stream>)>;

    /// Listens at once; connections wait in the backlog until `start`.
    explicit LoopbackTlsServer(const TestCertificate& certificate);
    ~LoopbackTlsServer();
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    void start(Serve serve);
    /// Closes the listener, wakes whoever waits on `stopped`, runs `alsoClose` and closes every
    /// connection, all on the server thread, then joins it. Later calls do nothing.
    void stop(const std::function<void()>& alsoClose = {});

    /// Forgets a connection whose socket has moved on (to a WebSocket); its new owner closes it.
    void release(const std::shared_ptr<Stream>& stream);

    std::uint16_t port() const { return port_; }
    boost::asio::io_context& io() { return io_; }
    /// Fires only when the server stops: a connection that should hang until then waits on it.
    boost::asio::steady_timer& stopped() { return stopped_; }

private:
    boost::asio::awaitable<void> accept();

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    boost::asio::steady_timer stopped_{io_, boost::asio::steady_timer::time_point::max()};
    std::uint16_t port_ = 0;
    Serve serve_;
    std::mutex lock_;
    std::set<std::shared_ptr<Stream>> open_;
    std::thread thread_;
};

} // namespace divezuz::testing
