#pragma once
/// HTTPS round trips for the platform services: any method, headers and body; the answer uninterpreted.

#include "platform/dispatch/CancelToken.h"
#include "platform/foundation/Bytes.h"
#include "platform/http/HttpError.h"
#include "platform/http/HttpMessage.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

namespace divezuz {

struct HttpClientOptions {
    /// A DER certificate that is the only trust anchor, and must be the server's own, for loopback hosts.
    std::optional<Bytes> loopbackPinDER;
    /// Answers with a larger body are refused rather than held in memory.
    std::size_t maxBodyBytes = 32 * 1024 * 1024;
};

/// Every call opens its own connection and blocks the calling thread until the answer is read, the
/// request's time-out passes or the cancel token is raised: call it from a worker, never from the main
/// thread. Certificate chain, host name and SNI are always verified, on every hop. Redirects are returned
/// unless the request allows following them. Copies are cheap and may be used from any thread at once.
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});

    std::expected<HttpResponse, HttpError> send(const HttpRequest& request,
                                                const CancelToken& cancel = CancelToken()) const;

    /// How much of an upload's body the server's end has acknowledged so far: never falling, never
    /// more than was written.
    using UploadProgress = std::function<void(std::int64_t acknowledgedBytes)>;

    /// Sends `request` with `body` (the request's own body is ignored) in pieces and calls `progress` on
    /// the calling thread after each piece and every 50 ms until the answer is read. Counts only bytes
    /// the peer's TCP stack acknowledged, so a send queue filling up on a slow link is never mistaken
    /// for speed. `body` must stay alive until the call returns.
    std::expected<HttpResponse, HttpError> upload(const HttpRequest& request,
                                                  std::span<const std::uint8_t> body,
                                                  const UploadProgress& progress,
                                                  const CancelToken& cancel = CancelToken()) const;

    const HttpClientOptions& options() const { return options_; }

private:
    HttpClientOptions options_;
};

} // namespace divezuz
