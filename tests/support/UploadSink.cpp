#include "tests/support/UploadSink.h"

#include "tests/support/LoopbackTlsServer.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace divezuz::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using Stream = LoopbackTlsServer::Stream;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
} // namespace

struct UploadSink::Impl {
    explicit Impl(Options o) : options(std::move(o)), server(options.certificate) {}

    Options options;
    LoopbackTlsServer server;
    /// The shared schedule of a paced sink: every read is charged to it, and a connection waits until
    /// the schedule has caught up with what it read. Touched on the server thread only.
    Clock::time_point paidUntil = Clock::now();

    std::atomic<std::int64_t> received = 0;
    std::atomic<int> completed = 0;
    std::atomic<int> started = 0;

    asio::awaitable<void> serve(std::shared_ptr<Stream> stream) {
        const bool paced = options.bytesPerSecond.has_value();
        // A paced sink's kernel holds a fortieth of a second's bytes, and a bite at least: what the
        // client sees acknowledged then follows the paced reads, rather than coming in the large bursts
        // of loopback's window updates, which at a slow rate leave most quarter seconds with nothing.
        if (paced && *options.bytesPerSecond > 0) {
            const auto held = std::max(16.0 * 1024, *options.bytesPerSecond / 40);
            beast::error_code ignored;
            beast::get_lowest_layer(*stream).socket().set_option(
                asio::socket_base::receive_buffer_size(static_cast<int>(std::min(held, 64e6))), ignored);
        }
        auto [handshakeError] = co_await stream->async_handshake(ssl::stream_base::server, tuple);
        if (handshakeError) co_return;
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
            auto [waited] = co_await server.stopped().async_wait(tuple);
            (void)waited;
            co_return;
        }
        std::vector<char> scratch(bite);
        asio::steady_timer pace(server.io());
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
        beast::get_lowest_layer(*stream).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
};

UploadSink::UploadSink(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // Awaited from a coroutine of its own rather than returned: gcc 12 otherwise warns falsely about
    // Asio's frame allocation. The closure lives in the server, which outlives every connection.
    impl_->server.start(
        [impl = impl_.get()](std::shared_ptr<LoopbackTlsServer::Stream> stream) -> asio::awaitable<void> {
            co_await impl->serve(std::move(stream));
        });
}

UploadSink::~UploadSink() {
    stop();
}

void UploadSink::stop() {
    impl_->server.stop();
}

std::string UploadSink::url() const {
    return "https://127.0.0.1:" + std::to_string(port()) + "/__up";
}

std::uint16_t UploadSink::port() const {
    return impl_->server.port();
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
