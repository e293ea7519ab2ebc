#pragma once
/// YouTube sign-in: authorization code with PKCE in the user's browser, redirected to a loopback listener;
/// code exchange, refresh and revocation.

#include "VavirAzozuzOda/services/GoogleServices.h"
#include "VavirAzozuzOda/services/HTTPClient.h"
#include "VavirAzozuzOda/services/OAuthToken.h"
#include "platform/webauth/BrowserOpener.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct YouTubeAuthConfig {
    std::string clientID;
    std::vector<std::string> scopes;
    /// Sent with the exchange and the refresh only when the bundle configures one.
    std::optional<std::string> clientSecret;
    /// Where the browser comes back to: the loopback listener's address during a sign-in.
    std::string redirectURI;
    GoogleServices services;

};

namespace YouTubeAuth {

/// The labels of the client identifier in reverse order ("a.b.c" → "c.b.a"), empty labels dropped.
std::string reversedClientID(std::string_view clientID);
/// The authorization page with its nine query items, in order.
std::string authorizationURL(const YouTubeAuthConfig& config, std::string_view state,
                             std::string_view codeChallenge);
/// The code of a callback address; an "error" item, a state that differs (exactly) or a missing code fail.
std::expected<std::string, OAuthError> parseCallback(std::string_view callbackURL,
                                                     std::string_view expectedState);

HttpRequest tokenExchangeRequest(const YouTubeAuthConfig& config, std::string_view code,
                                 std::string_view verifier);
HttpRequest refreshRequest(const YouTubeAuthConfig& config, std::string_view refreshToken);
HttpRequest revokeRequest(const YouTubeAuthConfig& config, const OAuthToken& token);

std::expected<OAuthToken, OAuthError> exchange(const YouTubeAuthConfig& config, std::string_view code,
                                               std::string_view verifier, const HTTPClient& http, Date now);
/// A refused refresh token (400 or 401) becomes `refreshFailed` with the server's words.
std::expected<OAuthToken, OAuthError> refresh(const YouTubeAuthConfig& config, const OAuthToken& token,
                                              const HTTPClient& http, Date now);
/// Revokes the refresh token (else the access token); every failure is ignored.
void revoke(const YouTubeAuthConfig& config, const OAuthToken& token, const HTTPClient& http);

/// The whole browser sign-in, blocking a worker: listener, browser, callback, exchange. The opener gets
/// only https addresses; raising `http.cancel`, or `limit` without a callback, ends it as `cancelled`.
/// The caller saves the token.
std::expected<OAuthToken, OAuthError> signIn(YouTubeAuthConfig config, const HTTPClient& http,
                                             const BrowserOpener& opener,
                                             std::chrono::milliseconds limit = std::chrono::minutes(5));

} // namespace YouTubeAuth

} // namespace divezuz
