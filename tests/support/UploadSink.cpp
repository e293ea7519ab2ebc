#include "tests/support/UploadSink.h"

#include "tests/support/LoopbackTls.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <set>
#include <thread>

namespace divezuz::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Stream = beast::ssl_stream<beast::tcp_stream>;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
} // namespace

struct UploadSink::Impl {
    Options options;
    std::uint16_t port = 0;
    asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread thread;
    asio::steady_timer stopped{io, asio::steady_timer::time_point::max()};
    /// The shared schedule of a paced sink: every read is charged to it, and a connection waits until
    /// the schedule has caught up with what it read. Touched on the server thread only.
    Clock::time_point paidUntil = Clock::now();

    std::atomic<std::int64_t> received = 0;
    std::atomic<int> completed = 0;
    std::atomic<int> started = 0;
    std::mutex lock;
    std::set<std::shared_ptr<Stream>> open;

    asio::awaitable<void> serve(std::shared_ptr<Stream> stream) {
        auto [handshakeError] = co_await stream->async_handshake(ssl::stream_base::server, tuple);
        if (handshakeError) co_return;
        const bool paced = options.bytesPerSecond.has_value();
        // A paced sink takes small bites so that its rate holds over short spans too.
        const std::size_t bite = paced ? 16 * 1024 : 256 * 1024;
        beast::flat_buffer buffer(bite);
        http::request_parser<http::buffer_body> parser;
        parser.body_limit(boost::none);
        auto [headError, headBytes] = co_await http::async_read_header(*stream, buffer, parser, tuple);
        (void)headBytes;
        if (headError) co_return;
        ++started;
        if (paced && *options.bytesPerSecond <= 0) {
            auto [waited] = co_await stopped.async_wait(tuple);
            (void)waited;
            co_return;
        }
        std::vector<char> scratch(bite);
        asio::steady_timer pace(io);
        while (!parser.is_done()) {
            parser.get().body().data = scratch.data();
            parser.get().body().size = scratch.size();
            auto [readError, n] = co_await http::async_read_some(*stream, buffer, parser, tuple);
            (void)n;
            if (readError && readError != http::error::need_buffer) co_return;
            const auto taken = scratch.size() - parser.get().body().size;
            received += static_cast<std::int64_t>(taken);
            if (!paced) continue;
            const auto cost = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(taken) / *options.bytesPerSecond));
            // Late wake-ups and a thread kept off the processor on a loaded machine are made up within
            // a second, so the rate holds on average; longer idle spells are not saved up.
            paidUntil = std::max(paidUntil, Clock::now() - std::chrono::seconds(1)) + cost;
            pace.expires_at(paidUntil);
            auto [paceError] = co_await pace.async_wait(tuple);
            if (paceError) co_return;
        }
        ++completed;
        http::response<http::string_body> out{http::status::ok, 11};
        out.set(http::field::content_type, "text/plain");
        out.body() = "ok";
        out.keep_alive(false);
        out.prepare_payload();
        auto [writeError, written] = co_await http::async_write(*stream, out, tuple);
        (void)writeError;
        (void)written;
        beast::error_code ignored;
        beast::get_lowest_layer(*stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    asio::awaitable<void> accept() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(tuple);
            if (error) co_return;
            auto stream = std::make_shared<Stream>(std::move(socket), tls);
            {
                std::lock_guard guard(lock);
                open.insert(stream);
            }
            asio::co_spawn(io, serve(stream), [this, stream](std::exception_ptr) {
                std::lock_guard guard(lock);
                open.erase(stream);
            });
        }
    }
};

UploadSink::UploadSink(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    listenOnLoopback(impl_->tls, impl_->acceptor, impl_->options.certificate);
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->io, impl_->accept(), asio::detached);
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

UploadSink::~UploadSink() {
    stop();
}

void UploadSink::stop() {
    if (!impl_->thread.joinable()) return;
    asio::post(impl_->io, [this] {
        boost::system::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->stopped.cancel();
        std::lock_guard guard(impl_->lock);
        for (const auto& stream : impl_->open)
            beast::get_lowest_layer(*stream).socket().close(ignored);
    });
    impl_->thread.join();
}

std::string UploadSink::url() const {
    return "https://127.0.0.1:" + std::to_string(port()) + "/__up";
}

std::uint16_t UploadSink::port() const {
    return impl_->port;
}

const std::vector<std::uint8_t>& UploadSink::certificateDER() const {
    return impl_->options.certificate.certificateDER;
}

std::int64_t UploadSink::bytesReceived() const {
    return impl_->received;
}

const std::string& UploadSink::certificatePEM() const {
    return impl_->options.certificate.certificatePEM;
}

int UploadSink::completedUploads() const {
    return impl_->completed;
}

int UploadSink::requestsStarted() const {
    return impl_->started;
}

} // namespace divezuz::testing
