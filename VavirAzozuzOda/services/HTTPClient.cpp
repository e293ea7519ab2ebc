/*
 * Builds form POST requests, sends them and sorts the answers in two stages: `send` reports only
 * transport failures, so a 404 still comes back as a response, and `oauthStatusError` then judges
 * the status.
 */
#include "VavirAzozuzOda/services/HTTPClient.h"

#include "VavirAzozuzOda/services/OAuthAnswers.h"
#include "platform/text/UnicodeText.h"

namespace divezuz {

namespace {

std::string encodeFormText(const std::string& text) {
    return percentEncodeKeepingAlphanumerics(text, "-._~").value_or(text);
}

} // namespace

HttpRequest HTTPClient::formRequest(std::string url, const FormFields& fields) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = formBody(fields);
    return request;
}

std::string HTTPClient::formBody(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // Every pair adds at least "=", so a non-empty body means a pair came before: "a" with "b
        // c", then "d" with no text, give "a=b%20c&d=".
        if (!body.empty()) body += '&';
        body += encodeFormText(name);
        body += '=';
        body += encodeFormText(value);
    }
    return body;
}

std::expected<HttpResponse, OAuthError> HTTPClient::send(const HttpRequest& request) const {
    auto answer = session->send(request, cancel);
    if (!answer) return std::unexpected(OAuthError::transport(std::move(answer.error())));
    return std::move(*answer);
}

std::optional<OAuthError> oauthStatusError(const HttpResponse& response) {
    // Anything outside 200 to 299 is an error, a 304 included; the server's own words are
    // preferred to the bare status number.
    if (response.status >= 200 && response.status <= 299) return std::nullopt;
    if (auto body = OAuthErrorBody::decode(response.body))
        return OAuthError::http(response.status, body->summary());
    return OAuthError::http(response.status, "HTTP " + std::to_string(response.status));
}

} // namespace divezuz
