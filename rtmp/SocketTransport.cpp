// TCP and TLS connections for publishers. Socket work runs on one shared network thread; results are
// handed to the owner's serial queue, where the publisher's state lives. A plain TCP write that finds
// nothing queued before it goes into the socket straight from the owner's thread: a stream's every packet
// would otherwise wake the network thread to send it and the owner's thread again to hear it went.
#include "rtmp/RTMPTransport.h"

#include "platform/dispatch/NetworkThread.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/http/TlsVerification.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cstring>
#include <deque>
#include <expected>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace divezuz {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t receiveBlock = 65536;
constexpr int keepAliveIdleSeconds = 10;
/// How often what the peer has taken is looked at while some of the written bytes are still unacknowledged.
constexpr std::chrono::milliseconds takenSampling{100};
/// The largest single write, as asio's own "transfer all" has it.
constexpr std::size_t writeStep = 65536;

/// The one network thread every publisher's sockets run on.
asio::io_context& networkIO() {
    // OpenSSL frees a thread's error queue and random generators when the thread ends, but only until its
    // own exit handler has run. Initialised before the thread object, that handler runs after the thread
    // is joined at exit, so nothing of the thread's TLS state is left behind.
    static const bool sslReady = OPENSSL_init_ssl(0, nullptr) == 1;
    static NetworkThread thread("rtmp.network");
    (void)sslReady;
    return thread.io();
}

std::string hostForSockets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

RTMPError mapError(const boost::system::error_code& ec) {
    if (ec.category() == asio::error::get_ssl_category() || ec == asio::ssl::error::stream_truncated)
        return RTMPError::tls(ec.message());
    if (ec.category() == asio::error::get_netdb_category() ||
        ec.category() == asio::error::get_addrinfo_category())
        return RTMPError::connection("DNS error " + std::to_string(ec.value()));
    if (ec.category() == boost::system::system_category() ||
        ec.category() == boost::system::generic_category()) {
        if (const char* name = strerrorname_np(ec.value())) return RTMPError::connection(name);
    }
    return RTMPError::connection(ec.message());
}

class SocketTransport final : public RTMPTransport, public std::enable_shared_from_this<SocketTransport> {
public:
    SocketTransport(RTMPTransportOptions options, SerialQueue& queue)
        : options_(std::move(options)), io_(networkIO()), resolver_(io_), socket_(io_), graceTimer_(io_),
          sampleTimer_(io_), link_(std::make_shared<QueueLink>(&queue)) {}

    void open(Handlers handlers) override {
        handlers_ = std::move(handlers);
        asio::post(io_, [self = shared_from_this()] { self->resolve(); });
    }

    void write(std::vector<std::uint8_t> bytes, WriteDone done) override {
        LockGuard lock(directLock_);
        const std::size_t whole = bytes.size();
        if (directOpen_ && writeDirectly(bytes, done)) return;
        // Counted before it is posted: the direct path stays shut until the network thread has it queued.
        ++postedWrites_;
        asio::post(io_, [self = shared_from_this(), bytes = std::move(bytes), done = std::move(done),
                         whole]() mutable {
            {
                LockGuard lock(self->directLock_);
                --self->postedWrites_;
            }
            if (self->closed_) { // too late: report the bytes as never sent
                if (done) self->cancelled(std::move(done));
                return;
            }
            self->pending_.push_back({std::move(bytes), std::move(done), whole});
            self->pump();
        });
    }

    void closeGracefully(std::chrono::milliseconds grace) override {
        silenced_ = true;
        shutDirectPath();
        asio::post(io_, [self = shared_from_this(), grace] {
            if (self->closed_) return;
            self->closing_ = true;
            // The timer holds the transport, so a stalled peer is closed even when nobody else holds it.
            self->graceTimer_.expires_after(grace);
            self->graceTimer_.async_wait([self](const boost::system::error_code& ec) {
                if (!ec) self->closeNow(self->unacknowledgedBytes() > 0 ? Close::abortive : Close::orderly);
            });
            if (!self->writing_ && self->pending_.empty()) self->endStream();
        });
    }

    void cancel() override {
        silenced_ = true;
        shutDirectPath();
        asio::post(io_, [self = shared_from_this()] { self->closeNow(Close::abortive); });
    }

    void detach() override {
        silenced_ = true;
        std::lock_guard lock(link_->mutex);
        link_->queue = nullptr;
    }

private:
    struct QueueLink {
        explicit QueueLink(SerialQueue* q) : queue(q) {}
        std::mutex mutex;
        SerialQueue* queue;
    };
    struct Pending {
        std::vector<std::uint8_t> bytes; ///< what is left of the write
        WriteDone done;
        std::size_t whole; ///< the write's size, with what went out directly before the socket filled
    };

    // Runs `fn` on the owner's queue unless the owner went away.
    template <typename F> void toQueue(F fn) {
        std::lock_guard lock(link_->mutex);
        if (link_->queue) link_->queue->async(std::move(fn));
    }
    // Events stop once the owner cancelled, began closing or went away.
    template <typename F> void event(F fn) {
        toQueue([self = shared_from_this(), fn = std::move(fn)]() mutable {
            if (!self->silenced_) fn(self->handlers_);
        });
    }
    void cancelled(WriteDone done) {
        toQueue([done = std::move(done)] { done(0, std::make_error_code(std::errc::operation_canceled)); });
    }

    /// Sends `bytes` from the owner's thread. True when the socket took all of them; otherwise what it took
    /// is cut off `bytes` and the rest must go through the network thread, which now owns writing.
    bool writeDirectly(std::vector<std::uint8_t>& bytes, WriteDone& done) REQUIRES(directLock_) {
        const ssize_t n = ::send(directSocket_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(bytes.size())) {
            written_ += bytes.size();
            // Under the lock, so that it is queued before any completion of a later write.
            if (done) toQueue([done = std::move(done), n = bytes.size()] { done(n, {}); });
            keepSampling();
            return true;
        }
        // A full socket or a failure: the network thread waits for room or reports the error.
        directOpen_ = false;
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
            bytes.erase(bytes.begin(), bytes.begin() + n);
            keepSampling();
        }
        return false;
    }

    /// For good: once the owner closes or cancels, every write goes the network thread's way.
    void shutDirectPath() {
        LockGuard lock(directLock_);
        directOpen_ = false;
        directShut_ = true;
    }

    /// Lets the owner's writes go straight into the socket while nothing waits before them. Network thread.
    void openDirectPathIfIdle() {
        if (tls_ || !connected_ || writing_ || closing_ || closed_ || !pending_.empty()) return;
        LockGuard lock(directLock_);
        if (directShut_ || postedWrites_ > 0) return;
        directSocket_ = socket_.native_handle();
        directOpen_ = true;
    }

    /// Bytes that went into the socket, through either path.
    std::uint64_t handedBytes() {
        LockGuard lock(directLock_);
        return written_ + batchWritten_;
    }

    /// What the peer takes of directly written bytes is looked at by the network thread's sampler.
    void keepSampling() {
        if (samplerActive_.exchange(true)) return;
        asio::post(io_, [self = shared_from_this()] { self->armSampler(); });
    }
    void fail(const boost::system::error_code& ec) { fail(mapError(ec)); }
    void fail(RTMPError error) {
        event([error](Handlers& h) {
            if (h.failed) h.failed(error);
        });
        closeNow();
    }

    void resolve() {
        if (closed_) return;
        resolver_.async_resolve(hostForSockets(options_.host), std::to_string(options_.port),
                                [self = shared_from_this()](const boost::system::error_code& ec,
                                                            tcp::resolver::results_type results) {
                                    if (self->closed_) return;
                                    if (ec) return self->fail(ec);
                                    self->connect(results);
                                });
    }

    void connect(const tcp::resolver::results_type& results) {
        asio::async_connect(
            socket_, results,
            [self = shared_from_this()](const boost::system::error_code& ec, const tcp::endpoint&) {
                if (self->closed_) return;
                if (ec) return self->fail(ec);
                self->connected();
            });
    }

    void connected() {
        boost::system::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        socket_.set_option(asio::socket_base::keep_alive(true), ignored);
        int idle = keepAliveIdleSeconds;
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        if (!options_.tls) return ready();
        auto setup = setUpTLS();
        if (!setup) return fail(setup.error());
        tls_->async_handshake(ssl::stream_base::client,
                              [self = shared_from_this()](const boost::system::error_code& ec) {
                                  if (self->closed_) return;
                                  if (ec) return self->fail(ec);
                                  self->ready();
                              });
    }

    std::expected<void, RTMPError> setUpTLS() {
        tlsContext_.emplace(ssl::context::tls_client);
        const auto host = hostForSockets(options_.host);
        if (auto configured = configureClientTLS(*tlsContext_, host, options_.loopbackPinDER); !configured)
            return std::unexpected(RTMPError::tls(configured.error().detail));
        tls_.emplace(std::move(socket_), *tlsContext_);
        setServerName(tls_->native_handle(), host);
        return {};
    }

    void ready() {
        double rtt = -1;
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(lowest().native_handle(), IPPROTO_TCP, TCP_INFO, &info, &len) == 0)
            rtt = info.tcpi_rtt / 1e6;
        connected_ = true;
        event([](Handlers& h) {
            if (h.ready) h.ready();
        });
        if (rtt >= 0)
            event([rtt](Handlers& h) {
                if (h.establishmentRTT) h.establishmentRTT(rtt);
            });
        read();
        pump();
        openDirectPathIfIdle();
    }

    tcp::socket& lowest() { return tls_ ? tls_->next_layer() : socket_; }

    template <typename F> void withStream(F&& f) {
        if (tls_)
            f(*tls_);
        else
            f(socket_);
    }

    void read() {
        withStream([this](auto& stream) {
            stream.async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](
                                                                  const boost::system::error_code& ec,
                                                                  std::size_t n) {
                if (self->closed_) return;
                if (n > 0) {
                    std::vector<std::uint8_t> block(self->readBuffer_.begin(), self->readBuffer_.begin() + n);
                    self->event([block = std::move(block)](Handlers& h) mutable {
                        if (h.received) h.received(std::move(block));
                    });
                }
                if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
                    self->event([](Handlers& h) {
                        if (h.ended) h.ended();
                    });
                    return self->closeNow();
                }
                if (ec) return self->fail(ec);
                self->read();
            });
        });
    }

    void pump() {
        if (writing_ || pending_.empty() || !connected_ || closed_) return;
        writing_ = true;
        inflight_.swap(pending_);
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(inflight_.size());
        for (const auto& p : inflight_)
            buffers.emplace_back(asio::buffer(p.bytes));
        withStream([&](auto& stream) {
            asio::async_write(
                stream, buffers,
                // Called after each step with the batch's bytes so far: what the network holds of a batch
                // that a stalled peer keeps from completing counts as written too.
                [self = shared_from_this()](const boost::system::error_code& ec,
                                            std::size_t n) -> std::size_t {
                    {
                        LockGuard lock(self->directLock_);
                        self->batchWritten_ = n;
                    }
                    return ec ? 0 : writeStep;
                },
                [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                    self->writing_ = false;
                    {
                        LockGuard lock(self->directLock_);
                        self->written_ += n;
                        self->batchWritten_ = 0;
                    }
                    self->completeInflight(ec);
                    if (self->closed_) return;
                    self->sampleTaken();
                    self->armSampler();
                    if (ec) return self->fail(ec);
                    if (self->closing_ && self->pending_.empty()) return self->endStream();
                    self->pump();
                    self->openDirectPathIfIdle();
                });
        });
    }

    /// Reports how much of what went into the socket the peer has acknowledged, when that grew.
    void sampleTaken() {
        if (!connected_) return;
        auto unacknowledged = kernelHeldBytes();
        if (!unacknowledged) return;
        // The end of stream takes one place in the sequence the peer acknowledges, but carries no byte.
        if (finSent_ && *unacknowledged > 0) --*unacknowledged;
        // Over TLS the kernel holds record bytes, a little more than the bytes they carry: what the peer
        // took is then slightly under-counted until it acknowledged everything.
        const std::uint64_t handed = handedBytes();
        const std::uint64_t unacked = static_cast<std::uint64_t>(*unacknowledged);
        const std::uint64_t taken = handed > unacked ? handed - unacked : 0;
        if (taken <= reportedTaken_) return;
        reportedTaken_ = taken;
        toQueue([self = shared_from_this(), taken] {
            if (self->handlers_.taken) self->handlers_.taken(taken);
        });
    }

    /// Samples again while the peer still has bytes to acknowledge.
    void armSampler() {
        if (sampling_) return;
        if (closed_ || reportedTaken_ >= handedBytes()) {
            samplerActive_ = false;
            // A direct write between the look and the flag found the sampler still running: look again.
            if (closed_ || reportedTaken_ >= handedBytes() || samplerActive_.exchange(true)) return;
        }
        samplerActive_ = true;
        sampling_ = true;
        sampleTimer_.expires_after(takenSampling);
        sampleTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            self->sampling_ = false;
            if (ec || self->closed_) {
                self->samplerActive_ = false;
                return;
            }
            self->sampleTaken();
            self->armSampler();
        });
    }

    void completeInflight(const boost::system::error_code& ec) {
        for (auto& p : inflight_) {
            if (!p.done) continue;
            std::size_t n = ec ? 0 : p.whole;
            toQueue([done = std::move(p.done), n, error = std::error_code(ec)] { done(n, error); });
        }
        inflight_.clear();
    }

    // Ends the outgoing stream after everything queued has gone out.
    void endStream() {
        if (closed_ || !connected_) return closeNow();
        if (tls_) {
            tls_->async_shutdown(
                [self = shared_from_this()](const boost::system::error_code&) { self->closeNow(); });
            return;
        }
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        finSent_ = !ignored;
        // Wait for the server's end of stream (the read loop) or the grace timer before closing.
    }

    enum class Close { orderly, abortive };

    /// Bytes the kernel holds for the peer (unsent or not yet acknowledged); nothing when unknown.
    std::optional<int> kernelHeldBytes() {
        int queued = 0;
        if (!lowest().is_open() || ::ioctl(lowest().native_handle(), SIOCOUTQ, &queued) != 0) return {};
        return std::max(queued, 0);
    }

    /// Bytes the peer has not acknowledged yet (unsent or in flight); 0 when unknown.
    int unacknowledgedBytes() { return kernelHeldBytes().value_or(0); }

    // An abortive close resets the connection and drops whatever the kernel still holds for the peer. A
    // close after a cancel, or after a grace that ran out with bytes the peer never took, must be abortive:
    // an orderly one leaves the socket in FIN-WAIT-1 behind the unsent bytes of a peer that stopped reading,
    // and the server keeps counting that stream as published while we already publish the same key again on
    // a new connection. A peer that took everything loses nothing by an orderly close.
    void closeNow(Close how = Close::orderly) {
        if (closed_) return;
        // The last look at what the peer took, while the socket still says.
        sampleTaken();
        closed_ = true;
        shutDirectPath(); // before the socket closes and its descriptor can be reused
        boost::system::error_code ignored;
        graceTimer_.cancel();
        sampleTimer_.cancel();
        resolver_.cancel();
        if (how == Close::abortive && lowest().is_open())
            lowest().set_option(asio::socket_base::linger(true, 0), ignored);
        lowest().close(ignored);
        for (auto& p : pending_)
            if (p.done) cancelled(std::move(p.done));
        pending_.clear();
    }

    RTMPTransportOptions options_;
    asio::io_context& io_;
    tcp::resolver resolver_;
    tcp::socket socket_;
    std::optional<ssl::context> tlsContext_;
    std::optional<ssl::stream<tcp::socket>> tls_;
    asio::steady_timer graceTimer_;
    asio::steady_timer sampleTimer_;
    std::array<std::uint8_t, receiveBlock> readBuffer_{};
    std::shared_ptr<QueueLink> link_;

    Handlers handlers_; // owner's queue only
    std::atomic<bool> silenced_ = false;

    // Network thread only.
    std::deque<Pending> pending_, inflight_;
    bool connected_ = false, writing_ = false, closing_ = false, closed_ = false;
    std::uint64_t reportedTaken_ = 0;
    bool finSent_ = false, sampling_ = false;

    // Shared by the owner's writes and the network thread.
    Mutex directLock_;
    bool directOpen_ GUARDED_BY(directLock_) = false; ///< the owner may write into the socket itself
    bool directShut_ GUARDED_BY(directLock_) = false;
    int directSocket_ GUARDED_BY(directLock_) = -1;
    int postedWrites_ GUARDED_BY(directLock_) = 0; ///< writes handed to the network thread, not queued yet
    std::uint64_t written_ GUARDED_BY(directLock_) = 0;       ///< bytes of finished batches and direct writes
    std::size_t batchWritten_ GUARDED_BY(directLock_) = 0;    ///< and of the batch being written
    std::atomic<bool> samplerActive_ = false;                 ///< the sampler runs or is about to
};

} // namespace

std::shared_ptr<RTMPTransport> makeSocketTransport(const RTMPTransportOptions& options, SerialQueue& queue) {
    return std::make_shared<SocketTransport>(options, queue);
}

} // namespace divezuz
