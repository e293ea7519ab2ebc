#pragma once
/// Why an HTTP round trip or a WebSocket connection produced no answer.

#include <string>

namespace divezuz {

struct HttpError {
    enum class Kind {
        invalidURL,       ///< not an absolute address with a host
        insecureScheme,   ///< anything but https:// (or wss:// for WebSockets)
        resolveFailed,    ///< the host name could not be resolved
        connectFailed,    ///< no TCP connection
        tlsFailed,        ///< handshake or certificate check failed
        timedOut,         ///< the request's time-out passed first
        cancelled,        ///< the caller's cancel token was raised
        transferFailed,   ///< the connection broke, or the answer was not HTTP
        responseTooLarge, ///< the answer's headers or body passed the client's limit
        tooManyRedirects, ///< more redirects than the request allows
    };

    Kind kind = Kind::transferFailed;
    /// The network layer's own words (OpenSSL's text for TLS), empty when there are none.
    std::string detail;

    /// The user-facing text.
    std::string message() const;

    friend bool operator==(const HttpError&, const HttpError&) = default;
};

} // namespace divezuz
