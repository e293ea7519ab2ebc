// The only file that compiles Boost.Beast's HTTP client: each round trip runs its own small event loop on
// the calling thread, which the time-out or the cancel token stops from outside.
#include "platform/http/HttpClient.h"

#include "platform/http/TlsVerification.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <linux/sockios.h>
#include <openssl/err.h>
#include <sys/ioctl.h>

namespace divezuz {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// With this token an awaited operation hands back its error code as the first tuple element
// instead of throwing, so each step can map its failure to its own kind.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t maxHeaderBytes = 64 * 1024;
/// An upload body goes out in pieces of this size, each followed by a progress report.
constexpr std::size_t uploadPieceBytes = 128 * 1024;
// The timer is armed again after each report, so this is the pause between timed reports; finished
// pieces add reports of their own.
constexpr auto uploadReportInterval = std::chrono::milliseconds(50);

struct Target {
    std::string host; ///< without brackets
    std::string port;
    std::string hostHeader;
    std::string pathAndQuery;
};

// Splits an address into what the connection and the request line each need. An IPv6 host
// "[::1]:8443" gives host "::1" for resolving and "[::1]:8443" for the Host header. Anything but
// https is refused here, and since each redirect hop comes through here too, a redirect cannot
// leave https either.
std::expected<Target, HttpError> parseTarget(const std::string& text) {
    auto url = boost::urls::parse_absolute_uri(text);
    if (!url || !url->has_authority() || url->host().empty())
        return std::unexpected(HttpError{HttpError::Kind::invalidURL, {}});
    std::string scheme = url->scheme();
    // The scheme may come in either case, so it is lowered before the comparison. The unsigned
    // char parameter matters: tolower is undefined for negative values.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "https") return std::unexpected(HttpError{HttpError::Kind::insecureScheme, {}});
    Target t;
    t.host = url->host_address();
    t.port = url->has_port() ? std::string(url->port()) : "443";
    t.hostHeader = std::string(url->encoded_host_and_port());
    t.pathAndQuery = std::string(url->encoded_path());
    // A request line needs a path, so an address with only a query, "?x=1", is sent as "/?x=1".
    if (t.pathAndQuery.empty()) t.pathAndQuery = "/";
    if (url->has_query()) t.pathAndQuery += "?" + std::string(url->encoded_query());
    return t;
}

// An error from the OpenSSL category becomes tlsFailed whatever kind the caller passed, so a TLS
// failure in the middle of a transfer is not reported as a plain transfer error.
HttpError errorFrom(HttpError::Kind kind, const boost::system::error_code& ec) {
    if (ec.category() == asio::error::get_ssl_category()) {
        char text[256] = {};
        ERR_error_string_n(static_cast<unsigned long>(ec.value()), text, sizeof text);
        return {HttpError::Kind::tlsFailed, text};
    }
    return {kind, ec.message()};
}

using Stream = beast::ssl_stream<beast::tcp_stream>;

/// An upload's body and what its progress reports have said so far.
struct Upload {
    // The body is borrowed, not copied; the caller's bytes must stay valid until the round trip
    // returns.
    std::span<const std::uint8_t> body;
    const HttpClient::UploadProgress& progress;
    std::int64_t written = 0;
    std::int64_t reported = 0;
    /// The round trip is over: the reporting loop ends even when its timer had already fired.
    bool finished = false;

    /// What left this machine and the peer acknowledged: the bytes written minus those the kernel
    /// still holds unacknowledged. The queue also holds the header and TLS framing, so this errs
    /// low by at most those few bytes, never high.
    void report(Stream& stream) {
        int queued = 0;
        const int fd = beast::get_lowest_layer(stream).socket().native_handle();
        // Without a queue size everything written counts as sent, so reports go on, only less
        // exactly.
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0) queued = 0;
        // The lower bound keeps reports from going backwards. With 262144 written, 200000 queued
        // and 131072 already reported, the difference is 62144 and the report stays at 131072. The
        // bounds are in order because written only grows and reported never passes it.
        reported = std::clamp<std::int64_t>(written - queued, reported, written);
        progress(reported);
    }
};

// What one round trip works from and where it leaves its outcome. The coroutine sets either
// response or error before it ends; upload is null for an ordinary request, whose body then comes
// from the request itself.
struct Exchange {
    const HttpRequest& request;
    const Target& target;
    std::size_t maxBodyBytes;
    Upload* upload = nullptr;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
};

http::verb verbOf(const HttpRequest& request) {
    return http::string_to_verb(request.method);
}

template <class Body> void setHead(http::request<Body>& out, const Exchange& x) {
    const auto verb = verbOf(x.request);
    // Beast's method(verb) setter throws for the unknown verb, so a method it does not know is
    // sent by its text.
    if (verb == http::verb::unknown)
        out.method_string(x.request.method);
    else
        out.method(verb);
    out.target(x.target.pathAndQuery);
    out.version(11);
    out.set(http::field::host, x.target.hostHeader);
    // insert adds a field beside earlier ones of the same name, so repeated headers are all sent.
    for (const auto& [name, value] : x.request.headers)
        out.insert(name, value);
}

asio::awaitable<beast::error_code> writeRequest(Exchange& x, Stream& stream) {
    const auto verb = verbOf(x.request);
    http::request<http::string_body> out;
    setHead(out, x);
    out.body() = x.request.body;
    // prepare_payload sets Content-Length. A POST or PUT with an empty body must still announce
    // length 0, while a GET without a body needs no length at all.
    if (!x.request.body.empty() || verb == http::verb::post || verb == http::verb::put ||
        verb == http::verb::patch)
        out.prepare_payload();
    auto [error, written] = co_await http::async_write(stream, out, tuple);
    (void)written;
    co_return error;
}

asio::awaitable<beast::error_code> writeUpload(Exchange& x, Upload& upload, Stream& stream) {
    http::request<http::empty_body> head;
    setHead(head, x);
    // The length is set by hand because the header goes out with an empty body type and the real
    // bytes follow separately.
    head.content_length(upload.body.size());
    http::request_serializer<http::empty_body> serializer(head);
    auto [headError, headBytes] = co_await http::async_write_header(stream, serializer, tuple);
    (void)headBytes;
    if (headError) co_return headError;
    while (static_cast<std::size_t>(upload.written) < upload.body.size()) {
        // A body of 300 KiB goes out as 128, 128 and 44 KiB; an empty one skips the loop.
        const auto piece =
            upload.body.subspan(static_cast<std::size_t>(upload.written))
                .first(std::min(uploadPieceBytes,
                                upload.body.size() - static_cast<std::size_t>(upload.written)));
        auto [error, n] = co_await asio::async_write(stream, asio::buffer(piece.data(), piece.size()), tuple);
        upload.written += static_cast<std::int64_t>(n);
        // The report comes before the error check, so bytes that went out ahead of a failure are
        // still counted.
        upload.report(stream);
        if (error) co_return error;
    }
    co_return beast::error_code{};
}

/// Reports between pieces too, so acknowledgements keep showing while the kernel's queue drains or
/// a slow peer holds a piece back.
asio::awaitable<void> reportWhileRunning(Upload& upload, Stream& stream, asio::steady_timer& timer) {
    while (!upload.finished) {
        timer.expires_after(uploadReportInterval);
        auto [stopped] = co_await timer.async_wait(tuple);
        // The timer ends with an error when the round trip cancels it. The flag is checked as
        // well, because a timer that had already fired completes normally.
        if (stopped || upload.finished) co_return;
        upload.report(stream);
    }
}

// Runs the stages in order: resolve, connect, TLS handshake, write, read. The first failure is
// stored in the exchange with the kind of its stage and ends the coroutine. No stage has a time
// limit of its own; the caller bounds them all together by how long it runs the event loop.
asio::awaitable<void> roundTrip(Exchange& x, Stream& stream) {
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(x.target.host, x.target.port, tuple);
    if (resolveError) {
        x.error = errorFrom(HttpError::Kind::resolveFailed, resolveError);
        co_return;
    }
    auto [connectError, endpoint] = co_await beast::get_lowest_layer(stream).async_connect(endpoints, tuple);
    if (connectError) {
        x.error = errorFrom(HttpError::Kind::connectFailed, connectError);
        co_return;
    }
    auto [handshakeError] = co_await stream.async_handshake(ssl::stream_base::client, tuple);
    if (handshakeError) {
        x.error = errorFrom(HttpError::Kind::tlsFailed, handshakeError);
        co_return;
    }

    const auto writeError =
        x.upload ? co_await writeUpload(x, *x.upload, stream) : co_await writeRequest(x, stream);
    if (writeError) {
        x.error = errorFrom(HttpError::Kind::transferFailed, writeError);
        co_return;
    }

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Both limits must be set before reading starts, as the parser enforces them while bytes
    // arrive.
    parser.header_limit(maxHeaderBytes);
    parser.body_limit(x.maxBodyBytes);
    auto [readError, read] = co_await http::async_read(stream, buffer, parser, tuple);
    (void)read;
    if (readError) {
        // Going over either limit is told apart from a broken connection, and the part already
        // received is dropped.
        const bool tooLarge = readError == http::error::body_limit || readError == http::error::header_limit;
        x.error = tooLarge ? HttpError{HttpError::Kind::responseTooLarge, {}}
                           : errorFrom(HttpError::Kind::transferFailed, readError);
        co_return;
    }
    // One last report with the answer in, so everything the peer acknowledged by now is counted.
    if (x.upload) x.upload->report(stream);
    auto message = parser.release();
    HttpResponse response;
    response.status = static_cast<int>(message.result_int());
    for (const auto& field : message)
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    response.body = std::move(message.body());
    x.response = std::move(response);
    // The answer is already stored, so a failing shutdown must not change the outcome.
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

bool sameHeaderName(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

/// The absolute address a Location names, relative ones against the address that answered.
std::optional<std::string> resolvedLocation(const std::string& base, std::string_view location) {
    // A relative reference takes what it lacks from the base: "b?x=1" against a base with path
    // "/v1/a" keeps the scheme and host and gets the path "/v1/b".
    auto from = boost::urls::parse_uri(base);
    auto reference = boost::urls::parse_uri_reference(location);
    if (!from || !reference) return std::nullopt;
    boost::urls::url out;
    if (!boost::urls::resolve(*from, *reference, out)) return std::nullopt;
    return std::string(out.buffer());
}

// The port is part of the result, so the same host on another port counts as a different one. The
// comparison is textual.
std::string hostOf(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    return parsed ? std::string(parsed->encoded_host_and_port()) : std::string();
}

// Does one request on a connection of its own, blocking until it finishes, times out or is
// cancelled. Both coroutines run on the calling thread inside run_for, so the exchange and the
// upload state need no lock; only the cancel callback may come from another thread, and it touches
// nothing but an atomic flag and the loop's stop.
std::expected<HttpResponse, HttpError> perform(const HttpClientOptions& options, const HttpRequest& request,
                                               Upload* upload, const CancelToken& cancel) {
    auto target = parseTarget(request.url);
    if (!target) return std::unexpected(target.error());
    if (cancel.isCancelled()) return std::unexpected(HttpError{HttpError::Kind::cancelled, {}});

    ssl::context context(ssl::context::tls_client);
    if (auto configured = configureClientTLS(context, target->host, options.loopbackPinDER); !configured)
        return std::unexpected(configured.error());

    asio::io_context io;
    Stream stream(io, context);
    // The name must be set before the handshake, which the coroutine starts once the loop runs.
    setServerName(stream.native_handle(), target->host);
    asio::steady_timer reportTimer(io);

    Exchange exchange{request, *target, options.maxBodyBytes, upload, {}, {}};
    std::atomic<bool> finished = false;
    // Runs when the round trip ends, normally or by an exception. An escaped exception becomes
    // transferFailed unless a more exact error is already stored. Cancelling the timer wakes the
    // reporting loop at once; otherwise run_for would stay until the timer's next expiry.
    asio::co_spawn(io, roundTrip(exchange, stream), [&](std::exception_ptr failure) {
        if (failure && !exchange.error) exchange.error = HttpError{HttpError::Kind::transferFailed, {}};
        finished = true;
        if (upload) upload->finished = true;
        reportTimer.cancel();
    });
    if (upload) asio::co_spawn(io, reportWhileRunning(*upload, stream, reportTimer), asio::detached);
    std::atomic<bool> cancelled = false;
    {
        // io_context::stop is safe from any thread; the loop then returns and the exchange is abandoned.
        auto registration = cancel.onCancel([&] {
            cancelled = true;
            io.stop();
        });
        // Returns when both coroutines are done, when the timeout has passed or when the cancel
        // callback stops the loop. Leaving the block destroys the registration while io and the
        // flag still exist.
        io.run_for(request.timeout);
    }
    // Completion is tested first, so an answer that arrived just before a cancellation is still
    // returned. If the loop ended without finishing and without a cancel, only the timeout is left
    // as the cause.
    if (finished) {
        if (exchange.response) return std::move(*exchange.response);
        return std::unexpected(exchange.error.value_or(HttpError{}));
    }
    if (cancelled) return std::unexpected(HttpError{HttpError::Kind::cancelled, {}});
    return std::unexpected(HttpError{HttpError::Kind::timedOut, {}});
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request,
                                                        const CancelToken& cancel) const {
    // With no redirects allowed, a 3xx answer is returned to the caller like any other, not turned
    // into an error.
    if (request.maxRedirects <= 0) return perform(options_, request, nullptr, cancel);
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole chain: if the first hop uses 3 of 10 seconds, the next gets 7.
    // A deadline already passed gives 0, not a negative timeout.
    const auto deadline = Clock::now() + request.timeout;
    HttpRequest hop = request;
    for (int followed = 0;; ++followed) {
        hop.timeout =
            std::max(std::chrono::milliseconds(0),
                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        auto answer = perform(options_, hop, nullptr, cancel);
        if (!answer) return answer;
        const int status = answer->status;
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const auto location = answer->header("Location");
        if (!redirect || location.empty()) return answer;
        // The count is checked only when another redirect arrives, so a limit of 5 allows six
        // requests in all.
        if (followed == request.maxRedirects)
            return std::unexpected(HttpError{HttpError::Kind::tooManyRedirects, {}});
        auto next = resolvedLocation(hop.url, location);
        if (!next) return std::unexpected(HttpError{HttpError::Kind::invalidURL, {}});
        // Credentials are for the host they were meant for; another host never sees them.
        if (hostOf(*next) != hostOf(hop.url))
            std::erase_if(hop.headers,
                          [](const auto& h) { return sameHeaderName(h.first, "Authorization"); });
        hop.url = std::move(*next);
        // 303 turns any method into GET; 301 and 302 do so only for POST, so a PUT keeps its
        // method and body. 307 and 308 repeat the request unchanged.
        if (status == 303 || (status != 307 && status != 308 && hop.method == "POST")) {
            hop.method = "GET";
            hop.body.clear();
            // These headers described the body just cleared and would be wrong on a GET.
            std::erase_if(hop.headers, [](const auto& h) {
                return sameHeaderName(h.first, "Content-Type") || sameHeaderName(h.first, "Content-Length");
            });
        }
    }
}

// Sends body in place of request.body and makes a single round trip, so a redirect answer comes
// back as it is. The progress callback runs on the calling thread, during this call only.
std::expected<HttpResponse, HttpError> HttpClient::upload(const HttpRequest& request,
                                                          std::span<const std::uint8_t> body,
                                                          const UploadProgress& progress,
                                                          const CancelToken& cancel) const {
    Upload upload{body, progress};
    return perform(options_, request, &upload, cancel);
}

} // namespace divezuz
