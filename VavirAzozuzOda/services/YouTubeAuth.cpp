/*
 * Signs a user in to YouTube through the browser and keeps the resulting token usable. `signIn`
 * runs the whole sequence on the calling thread: it makes the random values, opens the listener,
 * sends the browser to the authorization page, checks the callback and trades its code for a
 * token. The verifier and state made at the start are needed again at the end, the state to match
 * the callback and the verifier to prove the exchange comes from the same client. Refresh and
 * revocation stand apart and need only the configuration and a stored token. Nothing here keeps
 * state between calls.
 */
#include "VavirAzozuzOda/services/YouTubeAuth.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/services/OAuthAnswers.h"
#include "VavirAzozuzOda/services/PKCE.h"
#include "VavirAzozuzOda/services/QueryItems.h"
#include "platform/webauth/LoopbackRedirectListener.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace divezuz {

namespace {

const VTLog log{"youtube.auth"};

// OAuth expects the scopes as one space-separated value; an empty list gives an empty string.
std::string joinedScopes(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// Without a configured secret the field is left out altogether, not sent empty.
void addSecret(const YouTubeAuthConfig& config, FormFields& fields) {
    if (config.clientSecret) fields.emplace_back("client_secret", *config.clientSecret);
}

} // namespace

std::string YouTubeAuth::reversedClientID(std::string_view clientID) {
    std::vector<std::string_view> labels;
    std::size_t at = 0;
    // The `<=` lets the last label, which has no dot after it, go through the same steps. For
    // "a..b" the dots are found at 1 and 2, the empty label between them is skipped, and the end
    // at 4 closes "b", giving "b.a".
    while (at <= clientID.size()) {
        auto dot = clientID.find('.', at);
        if (dot == std::string_view::npos) dot = clientID.size();
        if (dot > at) labels.push_back(clientID.substr(at, dot - at));
        at = dot + 1;
    }
    std::string out;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        if (!out.empty()) out += '.';
        out += *it;
    }
    return out;
}

std::string YouTubeAuth::authorizationURL(const YouTubeAuthConfig& config, std::string_view state,
                                          std::string_view codeChallenge) {
    boost::urls::url url(config.services.authorizationEndpoint());
    auto params = url.params();
    // `params` is a view that edits `url` in place. Clearing it removes a query the configured
    // endpoint may carry, so only the items appended below remain.
    params.clear();
    params.append({"client_id", config.clientID});
    params.append({"redirect_uri", config.redirectURI});
    params.append({"response_type", "code"});
    params.append({"scope", joinedScopes(config.scopes)});
    params.append({"state", state});
    // Only the hash of the verifier travels through the browser; the verifier itself is first sent
    // with the token exchange.
    params.append({"code_challenge", codeChallenge});
    params.append({"code_challenge_method", "S256"});
    // Offline access asks Google for a refresh token, and the forced consent makes it issue one
    // again for a user who has already agreed before.
    params.append({"access_type", "offline"});
    params.append({"prompt", "consent"});
    return std::string(url.buffer());
}

// Checks in a fixed order: error item, state, code. "error=access_denied" becomes `accessDenied`;
// another error, such as "server_error", is wrapped as an http error with a fixed status of 400,
// although no HTTP answer was received. The code is not looked at until the state matches.
std::expected<std::string, OAuthError> YouTubeAuth::parseCallback(std::string_view callbackURL,
                                                                  std::string_view expectedState) {
    const auto items = queryItems(callbackURL);
    if (auto error = queryItemValue("error", items)) {
        if (*error == "access_denied") return std::unexpected(OAuthError::of(OAuthError::Kind::accessDenied));
        return std::unexpected(OAuthError::http(400, *error));
    }
    const auto state = queryItemValue("state", items);
    if (!state || *state != expectedState)
        return std::unexpected(OAuthError::of(OAuthError::Kind::stateMismatch));
    auto code = queryItemValue("code", items);
    if (!code || code->empty()) return std::unexpected(OAuthError::of(OAuthError::Kind::invalidResponse));
    return std::move(*code);
}

// OAuth requires the same `redirect_uri` here as on the authorization page, so both must be built
// from the same configuration.
HttpRequest YouTubeAuth::tokenExchangeRequest(const YouTubeAuthConfig& config, std::string_view code,
                                              std::string_view verifier) {
    FormFields fields{{"grant_type", "authorization_code"},
                      {"code", std::string(code)},
                      {"client_id", config.clientID},
                      {"redirect_uri", config.redirectURI},
                      {"code_verifier", std::string(verifier)}};
    addSecret(config, fields);
    return HTTPClient::formRequest(config.services.tokenEndpoint(), fields);
}

HttpRequest YouTubeAuth::refreshRequest(const YouTubeAuthConfig& config, std::string_view refreshToken) {
    FormFields fields{{"grant_type", "refresh_token"},
                      {"refresh_token", std::string(refreshToken)},
                      {"client_id", config.clientID}};
    addSecret(config, fields);
    return HTTPClient::formRequest(config.services.tokenEndpoint(), fields);
}

HttpRequest YouTubeAuth::revokeRequest(const YouTubeAuthConfig& config, const OAuthToken& token) {
    return HTTPClient::formRequest(config.services.revokeEndpoint(),
                                   {{"token", token.refreshToken.value_or(token.accessToken)}});
}

// `now` is the time the token is dated from, so it should be taken close to the request.
std::expected<OAuthToken, OAuthError> YouTubeAuth::exchange(const YouTubeAuthConfig& config,
                                                            std::string_view code, std::string_view verifier,
                                                            const HTTPClient& http, Date now) {
    auto answer = http.send(tokenExchangeRequest(config, code, verifier));
    if (!answer) return std::unexpected(answer.error());
    auto decoded = decodeOAuthAnswer(*answer, TokenResponse::decode);
    if (!decoded) return std::unexpected(decoded.error());
    return OAuthToken::from(*decoded, now, nullptr);
}

std::expected<OAuthToken, OAuthError> YouTubeAuth::refresh(const YouTubeAuthConfig& config,
                                                           const OAuthToken& token, const HTTPClient& http,
                                                           Date now) {
    // Fails before any request is made, with the same kind as a refusal, so callers handle both
    // alike.
    if (!token.refreshToken) return std::unexpected(OAuthError::refreshFailed("no refresh token"));
    auto answer = http.send(refreshRequest(config, *token.refreshToken));
    auto decoded = answer ? decodeOAuthAnswer(*answer, TokenResponse::decode)
                          : std::expected<TokenResponse, OAuthError>(std::unexpected(answer.error()));
    if (!decoded) {
        const auto& error = decoded.error();
        // Only 400 and 401 mean that the refresh token itself was turned down. An http error with
        // status 503, or a failed transport, passes unchanged, so a caller can tell a passing
        // outage from the need to sign in again.
        if (error.kind == OAuthError::Kind::http && (error.status == 400 || error.status == 401))
            return std::unexpected(OAuthError::refreshFailed(error.text));
        return std::unexpected(error);
    }
    return OAuthToken::from(*decoded, now, &token);
}

void YouTubeAuth::revoke(const YouTubeAuthConfig& config, const OAuthToken& token, const HTTPClient& http) {
    (void)http.send(revokeRequest(config, token));
}

std::expected<OAuthToken, OAuthError> YouTubeAuth::signIn(YouTubeAuthConfig config, const HTTPClient& http,
                                                          const BrowserOpener& opener,
                                                          std::chrono::milliseconds limit) {
    // Randomness first: if the source fails, nothing has been opened or sent.
    auto verifier = PKCE::makeVerifier(64);
    if (!verifier) return std::unexpected(verifier.error());
    auto state = PKCE::makeState();
    if (!state) return std::unexpected(state.error());
    const auto challenge = PKCE::challenge(*verifier);

    // Opened before the address is built, because the redirect address is known only once the
    // listener exists, and before the browser starts, so that the callback finds somebody
    // listening.
    auto listener = LoopbackRedirectListener::open();
    if (!listener) {
        log.error("Sign-in listener could not open: " + listener.error().message());
        return std::unexpected(OAuthError::of(OAuthError::Kind::invalidResponse));
    }
    // `config` is this call's own copy. Both the authorization page and the exchange read the
    // address from it, which keeps the two equal.
    config.redirectURI = listener->redirectURI();
    const auto url = authorizationURL(config, *state, challenge);
    if (!isOpenableSignInURL(url)) {
        // The log text leaves out the address, which carries the state value.
        log.error("Sign-in page refused: it is not an https address");
        return std::unexpected(OAuthError::of(OAuthError::Kind::invalidResponse));
    }
    if (auto opened = opener(url); !opened) {
        log.error("Sign-in page could not be opened: " + opened.error().message());
        return std::unexpected(OAuthError::of(OAuthError::Kind::invalidResponse));
    }
    auto callback = listener->waitForCallback(http.cancel, limit);
    if (!callback) {
        // A cancelled wait stays distinguishable for the caller; other listener failures are
        // logged in detail and returned as `invalidResponse`.
        if (callback.error().kind == WebAuthError::Kind::cancelled)
            return std::unexpected(OAuthError::of(OAuthError::Kind::cancelled));
        log.error("Sign-in callback failed: " + callback.error().message());
        return std::unexpected(OAuthError::of(OAuthError::Kind::invalidResponse));
    }
    auto code = parseCallback(*callback, *state);
    if (!code) return std::unexpected(code.error());
    // The time is taken after the wait for the user, so minutes spent on the sign-in page do not
    // count towards the token's age.
    return exchange(config, *code, *verifier, http, Date::now());
}

} // namespace divezuz
