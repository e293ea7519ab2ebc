/*
 * Dials a phone over TCP and moves bytes in both directions, with the socket, resolver and timer
 * worked on one shared network thread. Calls from outside post themselves to that thread, and
 * events travel back as tasks on the owner's queue, where those of a cancelled connection are
 * dropped. A connection resolves its host, keeps the addresses on attached networks, connects,
 * tunes the socket and starts the first read itself; later reads wait for `receive()`. Time-outs,
 * errors and the peer's close all meet in `end()`, which closes the socket and reports once.
 */
#include "VavirAzozuzOda/companion/CompanionConnection.h"

#include "platform/discovery/AttachedNetworks.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ThreadPolicy.h"

#include <atomic>
#include <boost/asio.hpp>
#include <deque>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace divezuz {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// The one thread every phone connection's sockets run on.
class NetworkThread {
public:
    // The thread starts with the first connection and is joined when the program's static objects
    // are destroyed.
    static asio::io_context& io() {
        static NetworkThread shared;
        return shared.io_;
    }

private:
    // The work guard keeps `run()` from returning while no socket operation is pending; without it
    // the thread would finish before the first connection posts anything.
    NetworkThread() : guard_(asio::make_work_guard(io_)) {
        thread_ = std::thread([this] {
            setCurrentThreadName("zaduda.network");
            io_.run();
        });
    }
    // The join has to come before the members go: the thread is still inside `io_.run()` until
    // then, and destroying a joinable `std::thread` terminates the program.
    ~NetworkThread() {
        guard_.reset();
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // Declared first, so it is built before the guard and the thread that use it and destroyed
    // after them.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

void tune(tcp::socket& socket, bool v6) {
    const int fd = socket.native_handle();
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = CompanionConnection::keepAliveIdleSeconds,
              interval = CompanionConnection::keepAliveIntervalSeconds,
              count = CompanionConnection::keepAliveCount, timeout = CompanionConnection::userTimeoutMs;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // Keep-alive probes cover an idle link; this covers one with sent data still unacknowledged.
    // Both come to the same limit: (5 + 1 × 3) × 1000 = 8000 ms.
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    const int tos = CompanionConnection::trafficClass;
    if (v6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
    else
        setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
}

// Handlers and queued tasks hold a shared pointer to the connection, so it lives until the last of
// them has run, even when the owner has let go of it.
class AsioConnection final : public CompanionConnection, public std::enable_shared_from_this<AsioConnection> {
public:
    AsioConnection(std::shared_ptr<MainQueue> queue, Events events)
        : io_(NetworkThread::io()), resolver_(io_), socket_(io_), timer_(io_), queue_(std::move(queue)),
          events_(std::move(events)) {}

    void start(std::string host, std::uint16_t port) {
        asio::post(io_, [self = shared_from_this(), host = std::move(host), port] {
            // One ten-second limit spans both resolving and connecting, since the timer is
            // cancelled only once the socket is connected.
            self->timer_.expires_after(std::chrono::seconds(10));
            self->timer_.async_wait([self](const boost::system::error_code& ec) {
                // A timer that has already expired can no longer be cancelled and arrives without
                // an error, so `connected_` is checked as well.
                if (!ec && !self->connected_) self->fail("The connection timed out.");
            });
            self->resolver_.async_resolve(
                host, std::to_string(port),
                [self](const boost::system::error_code& ec, tcp::resolver::results_type r) {
                    if (ec) return self->fail(ec.message());
                    self->dial(r);
                });
        });
    }

    void receive() override {
        asio::post(io_, [self = shared_from_this()] { self->readSome(); });
    }

    void send(Bytes bytes) override {
        asio::post(io_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
            if (self->closed_) return;
            self->outgoing_.push_back(std::move(bytes));
            // A size of one means no write is under way. A second send during a write makes it two
            // and merely waits; the finishing write picks it up.
            if (self->outgoing_.size() == 1) self->writeNext();
        });
    }

    void cancel() override {
        // Set at once rather than in the posted task, so that events already waiting on the
        // owner's queue are dropped too.
        cancelled_ = true;
        asio::post(io_, [self = shared_from_this()] { self->close(); });
    }

private:
    // A name may resolve to several addresses; those outside the attached networks are removed,
    // and the rest are tried in turn until one accepts.
    void dial(const tcp::resolver::results_type& results) {
        std::vector<tcp::endpoint> allowed;
        for (const auto& entry : results) {
            const auto address = entry.endpoint().address();
            if (AttachedNetworks::contains(address.to_string())) allowed.push_back(entry.endpoint());
        }
        if (allowed.empty()) return fail("The address is not on a network this computer is attached to.");
        asio::async_connect(
            socket_, allowed,
            [self = shared_from_this()](const boost::system::error_code& ec, const tcp::endpoint& at) {
                if (ec) return self->fail(ec.message());
                // Must be set before `readSome()` below, which returns without reading while it is
                // false.
                self->connected_ = true;
                self->timer_.cancel();
                tune(self->socket_, at.address().is_v6());
                // Posted before the first read starts, so `ready` is queued ahead of any
                // `received`.
                self->toOwner([](AsioConnection& c) {
                    if (c.events_.ready) c.events_.ready();
                });
                self->readSome();
            });
    }

    void readSome() {
        if (closed_ || !connected_) return;
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                if (n > 0) {
                    // Copied out because the next read overwrites `buffer_`, possibly before the
                    // owner's task has run.
                    Bytes chunk(self->buffer_.begin(), self->buffer_.begin() + std::ptrdiff_t(n));
                    self->toOwner([chunk = std::move(chunk)](AsioConnection& c) mutable {
                        if (c.events_.received) c.events_.received(std::move(chunk));
                    });
                    // An error that came with data is reported by the next read.
                    return;
                }
                // Goes past `fail()`, which would replace the empty text that tells a normal close
                // from a failure.
                if (ec == asio::error::eof) return self->end(std::string());
                if (ec) return self->fail(ec.message());
            });
    }

    void writeNext() {
        // The write reads straight from the front element, which therefore stays in the queue
        // until the handler pops it. Appending to a deque does not move its elements.
        asio::async_write(socket_, asio::buffer(outgoing_.front()),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                              if (ec) return self->fail(ec.message());
                              if (self->closed_) return;
                              self->outgoing_.pop_front();
                              if (!self->outgoing_.empty()) self->writeNext();
                          });
    }

    void fail(std::string why) { end(why.empty() ? std::string("The connection failed.") : std::move(why)); }

    // Closing first sets `closed_`, so the aborted operations that follow come back here and stop
    // at the check: `ended` is posted at most once, and not at all after a cancel.
    void end(std::string error) {
        if (closed_) return;
        close();
        toOwner([error = std::move(error)](AsioConnection& c) {
            if (c.events_.ended) c.events_.ended(error);
        });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        boost::system::error_code ignored;
        timer_.cancel();
        resolver_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        // What waits to be written stays until the write under way has finished with its buffer.
        socket_.close(ignored);
    }

    // The flag is read when the task runs, not when it is posted, which is what makes `cancel()`
    // take effect on events already queued.
    template <typename F> void toOwner(F fn) {
        queue_->post([self = shared_from_this(), fn = std::move(fn)]() mutable {
            if (!self->cancelled_) fn(*self);
        });
    }

    asio::io_context& io_;
    tcp::resolver resolver_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::shared_ptr<MainQueue> queue_;
    Events events_;
    // Shared by all reads, so one read at a time may be under way: ask once per chunk.
    std::array<std::uint8_t, maxReceive> buffer_{};
    std::deque<Bytes> outgoing_; // network thread only
    bool connected_ = false;     // network thread only
    bool closed_ = false;        // network thread only
    std::atomic<bool> cancelled_{false};
};

} // namespace

std::shared_ptr<CompanionConnection> CompanionConnection::open(const std::string& host, std::uint16_t port,
                                                               std::shared_ptr<MainQueue> queue,
                                                               Events events) {
    auto connection = std::make_shared<AsioConnection>(std::move(queue), std::move(events));
    // Separate from the constructor because `shared_from_this()` works only once a shared pointer
    // owns the object.
    connection->start(host, port);
    return connection;
}

} // namespace divezuz
