// The only file that compiles Boost.Beast's HTTP client: each round trip runs its own small event loop on
// the calling thread, which the time-out or the cancel token stops from outside.
#include "platform/http/HttpClient.h"

#include "platform/http/TlsVerification.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <openssl/err.h>

namespace divezuz {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t maxHeaderBytes = 64 * 1024;

struct Target {
    std::string host; ///< without brackets
    std::string port;
    std::string hostHeader;
    std::string pathAndQuery;
};

std::expected<Target, HttpError> parseTarget(const std::string& text) {
    auto url = boost::urls::parse_absolute_uri(text);
    if (!url || !url->has_authority() || url->host().empty())
        return std::unexpected(HttpError{HttpError::Kind::invalidURL, {}});
    std::string scheme = url->scheme();
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "https") return std::unexpected(HttpError{HttpError::Kind::insecureScheme, {}});
    Target t;
    t.host = url->host_address();
    t.port = url->has_port() ? std::string(url->port()) : "443";
    t.hostHeader = std::string(url->encoded_host_and_port());
    t.pathAndQuery = std::string(url->encoded_path());
    if (t.pathAndQuery.empty()) t.pathAndQuery = "/";
    if (url->has_query()) t.pathAndQuery += "?" + std::string(url->encoded_query());
    return t;
}

HttpError errorFrom(HttpError::Kind kind, const boost::system::error_code& ec) {
    if (ec.category() == asio::error::get_ssl_category()) {
        char text[256] = {};
        ERR_error_string_n(static_cast<unsigned long>(ec.value()), text, sizeof text);
        return {HttpError::Kind::tlsFailed, text};
    }
    return {kind, ec.message()};
}

struct Exchange {
    const HttpRequest& request;
    const Target& target;
    std::size_t maxBodyBytes;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
};

asio::awaitable<void> roundTrip(Exchange& x, beast::ssl_stream<beast::tcp_stream>& stream) {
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

    http::request<http::string_body> out;
    const auto verb = http::string_to_verb(x.request.method);
    if (verb == http::verb::unknown)
        out.method_string(x.request.method);
    else
        out.method(verb);
    out.target(x.target.pathAndQuery);
    out.version(11);
    out.set(http::field::host, x.target.hostHeader);
    for (const auto& [name, value] : x.request.headers)
        out.insert(name, value);
    out.body() = x.request.body;
    if (!x.request.body.empty() || verb == http::verb::post || verb == http::verb::put ||
        verb == http::verb::patch)
        out.prepare_payload();
    auto [writeError, written] = co_await http::async_write(stream, out, tuple);
    (void)written;
    if (writeError) {
        x.error = errorFrom(HttpError::Kind::transferFailed, writeError);
        co_return;
    }

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.header_limit(maxHeaderBytes);
    parser.body_limit(x.maxBodyBytes);
    auto [readError, read] = co_await http::async_read(stream, buffer, parser, tuple);
    (void)read;
    if (readError) {
        const bool tooLarge = readError == http::error::body_limit || readError == http::error::header_limit;
        x.error = tooLarge ? HttpError{HttpError::Kind::responseTooLarge, {}}
                           : errorFrom(HttpError::Kind::transferFailed, readError);
        co_return;
    }
    auto message = parser.release();
    HttpResponse response;
    response.status = static_cast<int>(message.result_int());
    for (const auto& field : message)
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    response.body = std::move(message.body());
    x.response = std::move(response);
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request,
                                                        const CancelToken& cancel) const {
    auto target = parseTarget(request.url);
    if (!target) return std::unexpected(target.error());
    if (cancel.isCancelled()) return std::unexpected(HttpError{HttpError::Kind::cancelled, {}});

    ssl::context context(ssl::context::tls_client);
    if (auto configured = configureClientTLS(context, target->host, options_.loopbackPinDER); !configured)
        return std::unexpected(configured.error());

    asio::io_context io;
    beast::ssl_stream<beast::tcp_stream> stream(io, context);
    setServerName(stream.native_handle(), target->host);

    Exchange exchange{request, *target, options_.maxBodyBytes, {}, {}};
    std::atomic<bool> finished = false;
    asio::co_spawn(io, roundTrip(exchange, stream), [&](std::exception_ptr failure) {
        if (failure && !exchange.error) exchange.error = HttpError{HttpError::Kind::transferFailed, {}};
        finished = true;
    });
    std::atomic<bool> cancelled = false;
    {
        // io_context::stop is safe from any thread; the loop then returns and the exchange is abandoned.
        auto registration = cancel.onCancel([&] {
            cancelled = true;
            io.stop();
        });
        io.run_for(request.timeout);
    }
    if (finished) {
        if (exchange.response) return std::move(*exchange.response);
        return std::unexpected(exchange.error.value_or(HttpError{}));
    }
    if (cancelled) return std::unexpected(HttpError{HttpError::Kind::cancelled, {}});
    return std::unexpected(HttpError{HttpError::Kind::timedOut, {}});
}

} // namespace divezuz
