#pragma once
/// How the platform sign-ins and API clients talk to their services: form requests, one round trip, and
/// the one rule by which an OAuth server's answer is read.

#include "VavirAzozuzOda/services/OAuthError.h"
#include "platform/dispatch/CancelToken.h"
#include "platform/http/HttpClient.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace divezuz {

/// Sent in this order; names may repeat.
using FormFields = std::vector<std::pair<std::string, std::string>>;

/// Copies share the session and the cancel token: raising the token ends every request a flow makes.
/// Every call blocks the calling worker thread.
struct HTTPClient {
    std::shared_ptr<const HttpClient> session = std::make_shared<HttpClient>();
    CancelToken cancel;

    /// POST, a 60-second time-out, the form body, "Content-Type" form-encoded and "Accept" JSON.
    static HttpRequest formRequest(std::string url, const FormFields& fields);
    /// Each name and value percent-encoded keeping letters, marks and numbers of every script and "-._~";
    /// a space is %20; pairs joined with "&".
    static std::string formBody(const FormFields& fields);

    /// One round trip; the status is not looked at. A transport failure comes back as it was.
    std::expected<HttpResponse, OAuthError> send(const HttpRequest& request) const;
};

/// A non-2xx answer as `http`: the status and the error body's summary, or "HTTP <status>" when the body
/// is no error body. No value for a 2xx answer.
std::optional<OAuthError> oauthStatusError(const HttpResponse& response);

/// The common answer rule: an error status becomes `http`; a 2xx body that `decode` cannot read becomes
/// `invalidResponse` (the decoding error, which could quote the body, is dropped).
template <typename Decode>
auto decodeOAuthAnswer(const HttpResponse& response, Decode&& decode)
    -> std::expected<typename std::invoke_result_t<Decode, std::string_view>::value_type, OAuthError> {
    if (auto error = oauthStatusError(response)) return std::unexpected(std::move(*error));
    auto decoded = decode(std::string_view(response.body));
    if (!decoded) return std::unexpected(OAuthError::of(OAuthError::Kind::invalidResponse));
    return std::move(*decoded);
}

} // namespace divezuz
