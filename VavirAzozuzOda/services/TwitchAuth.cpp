/*
 * Gets a Twitch token by requesting a device code and then polling the token endpoint until the
 * answer is final, and later renews, checks or revokes that token. The request builders only shape
 * forms; the functions that take an HTTPClient send them and turn the answer into a value or an
 * OAuthError. No state is kept between calls: config, token and time all come from the caller. The
 * grant returned by requestDeviceCode is what pollForToken needs, so the two run in that order.
 */
#include "VavirAzozuzOda/services/TwitchAuth.h"

#include "VavirAzozuzOda/services/OAuthAnswers.h"
#include "platform/foundation/Json.h"
#include "platform/text/UnicodeText.h"

namespace divezuz {

namespace {

// Puts one space between the parts, the form in which OAuth sends a scope list: {"a", "b"} gives
// "a b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

std::string httpStatusText(int status) {
    return "HTTP " + std::to_string(status);
}

// The poll and the refresh accept this whole range, while validate insists on exactly 200.
bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. A config
// does not pick these up by itself: its scopes start empty and the caller has to fill them.
const std::vector<std::string>& TwitchAuthConfig::defaultScopes() {
    static const std::vector<std::string> scopes{"channel:read:stream_key", "channel:manage:broadcast",
                                                 "user:read:chat"};
    return scopes;
}

// Missing and null members stay empty, but a member of the wrong type rejects the whole answer:
// {"login":"ann"} decodes with only login set, {"login":5} gives nullopt.
std::optional<TwitchAuth::Validation> TwitchAuth::Validation::decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& obj = *parsed;
    Validation v;
    for (auto [key, field] : {std::pair{"client_id", &v.clientID}, std::pair{"login", &v.login},
                              std::pair{"user_id", &v.userID}}) {
        const Json* value = json::member(obj, key);
        if (!value || value->is_null()) continue;
        if (!value->is_string()) return std::nullopt;
        *field = value->get<std::string>();
    }
    if (const Json* scopes = json::member(obj, "scopes"); scopes && !scopes->is_null()) {
        if (!scopes->is_array()) return std::nullopt;
        // Created before the loop so that an empty array reads as "no scopes granted", which
        // differs from a missing member.
        v.scopes.emplace();
        for (const auto& s : *scopes) {
            if (!s.is_string()) return std::nullopt;
            v.scopes->push_back(s.get<std::string>());
        }
    }
    if (const Json* expires = json::member(obj, "expires_in"); expires && !expires->is_null()) {
        auto whole = json::asInt(*expires);
        if (!whole) return std::nullopt;
        v.expiresIn = *whole;
    }
    return v;
}

HttpRequest TwitchAuth::deviceCodeRequest(const TwitchAuthConfig& config) {
    return HTTPClient::formRequest(config.services.deviceEndpoint(),
                                   {{"client_id", config.clientID}, {"scopes", joined(config.scopes)}});
}

// Repeats the client ID and scopes of the device code request; the device code ties the poll to
// that sign-in.
HttpRequest TwitchAuth::pollRequest(const TwitchAuthConfig& config, std::string_view deviceCode) {
    return HTTPClient::formRequest(config.services.tokenEndpoint(),
                                   {{"client_id", config.clientID},
                                    {"scopes", joined(config.scopes)},
                                    {"device_code", std::string(deviceCode)},
                                    {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
}

HttpRequest TwitchAuth::refreshRequest(const TwitchAuthConfig& config, std::string_view refreshToken) {
    return HTTPClient::formRequest(config.services.tokenEndpoint(),
                                   {{"client_id", config.clientID},
                                    {"grant_type", "refresh_token"},
                                    {"refresh_token", std::string(refreshToken)}});
}

std::expected<DeviceCodeGrant, OAuthError> TwitchAuth::requestDeviceCode(const TwitchAuthConfig& config,
                                                                         const HTTPClient& http, Date now) {
    auto answer = http.send(deviceCodeRequest(config));
    if (!answer) return std::unexpected(answer.error());
    auto grant = decodeOAuthAnswer(
        *answer, [now](std::string_view body) { return DeviceCodeGrant::decode(body, now); });
    if (!grant) return std::unexpected(grant.error());
    // The grant carries the same time that decode was given, not a second reading of the clock.
    grant->issuedAt = now;
    return *grant;
}

// A 2xx status is settled by the body alone: a readable token or a failure. For other statuses the
// error text is lowercased and searched for known words, so the match depends on neither letter
// case nor the exact sentence around them.
TwitchAuth::PollResult TwitchAuth::interpretPoll(int status, std::string_view body, Date now) {
    using Kind = PollResult::Kind;
    if (isSuccess(status)) {
        auto answer = TokenResponse::decode(body);
        if (!answer) return {Kind::failed, std::nullopt, "bad token response"};
        // The null stands for "no earlier token": a first sign-in has nothing to carry over,
        // unlike refresh, which passes the old one.
        return {Kind::token, OAuthToken::from(*answer, now, nullptr), {}};
    }
    const auto errorBody = OAuthErrorBody::decode(body);
    const std::string t = errorBody ? lowercased(errorBody->summary()) : std::string();
    const auto has = [&t](std::string_view word) { return t.find(word) != std::string::npos; };
    if (has("authorization_pending")) return {Kind::pending, std::nullopt, {}};
    if (has("slow_down")) return {Kind::slowDown, std::nullopt, {}};
    // A device code the server no longer knows ends the same way as one that ran out: the user has
    // to start again.
    if (has("expired") || has("invalid device code")) return {Kind::expired, std::nullopt, {}};
    if (has("denied")) return {Kind::denied, std::nullopt, {}};
    // A body without usable error text still yields a message, for example "HTTP 500".
    return {Kind::failed, std::nullopt, t.empty() ? httpStatusText(status) : t};
}

// Blocks until a token, a final refusal, expiry, cancellation or a failed send. Pending and
// slow-down are the only results that lead to another round.
std::expected<OAuthToken, OAuthError> TwitchAuth::pollForToken(const TwitchAuthConfig& config,
                                                               const DeviceCodeGrant& grant,
                                                               const HTTPClient& http, const Clock& now,
                                                               const Sleep& sleep) {
    // At least one second, so a grant with interval 0 cannot turn the loop into a stream of
    // back-to-back requests.
    std::int64_t interval = std::max<std::int64_t>(grant.interval, 1);
    for (;;) {
        if (http.cancel.isCancelled())
            return std::unexpected(OAuthError::transport(HttpError{HttpError::Kind::cancelled, {}}));
        // Tested before the wait, so the last poll may go out up to one interval after the expiry;
        // the server's answer then decides.
        if (now() >= grant.expiresAt()) return std::unexpected(OAuthError::of(OAuthError::Kind::expired));
        // The wait comes before the first poll too, since the user needs time to enter the code.
        if (auto slept = sleep(std::chrono::seconds(interval)); !slept) return std::unexpected(slept.error());
        auto answer = http.send(pollRequest(config, grant.deviceCode));
        if (!answer) return std::unexpected(answer.error());
        // The clock is read again here because the wait and the request took time, and the token's
        // times are based on this moment.
        auto result = interpretPoll(answer->status, answer->body, now());
        switch (result.kind) {
        case PollResult::Kind::token:
            return std::move(*result.token);
        case PollResult::Kind::failed:
            return std::unexpected(OAuthError::http(answer->status, result.text));
        case PollResult::Kind::pending:
            break;
        case PollResult::Kind::slowDown:
            // The longer interval holds for all later polls, as the device grant requires:
            // starting from 5, two such answers lead to 10 and then 15 seconds.
            interval += 5;
            break;
        case PollResult::Kind::expired:
            return std::unexpected(OAuthError::of(OAuthError::Kind::expired));
        case PollResult::Kind::denied:
            return std::unexpected(OAuthError::of(OAuthError::Kind::accessDenied));
        }
    }
}

// An error from send is passed on unchanged; once an answer has arrived, failure becomes
// refreshFailed. A 2xx answer that does not decode also falls through to the error path, where the
// text may be just "HTTP 200".
std::expected<OAuthToken, OAuthError> TwitchAuth::refresh(const TwitchAuthConfig& config,
                                                          const OAuthToken& token, const HTTPClient& http,
                                                          Date now) {
    if (!token.refreshToken) return std::unexpected(OAuthError::refreshFailed("no refresh token"));
    auto answer = http.send(refreshRequest(config, *token.refreshToken));
    if (!answer) return std::unexpected(answer.error());
    if (isSuccess(answer->status)) {
        if (auto decoded = TokenResponse::decode(answer->body))
            return OAuthToken::from(*decoded, now, &token);
    }
    const auto errorBody = OAuthErrorBody::decode(answer->body);
    return std::unexpected(
        OAuthError::refreshFailed(errorBody ? errorBody->summary() : httpStatusText(answer->status)));
}

std::expected<TwitchAuth::Validation, OAuthError>
TwitchAuth::validate(const TwitchAuthConfig& config, std::string_view accessToken, const HTTPClient& http) {
    HttpRequest request;
    request.url = config.services.validateEndpoint();
    // Twitch's validate endpoint takes the "OAuth" scheme, where the Helix calls use "Bearer".
    request.headers = {{"Authorization", "OAuth " + std::string(accessToken)}};
    auto answer = http.send(request);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status == 200) {
        if (auto validation = Validation::decode(answer->body)) return *validation;
    }
    return std::unexpected(
        OAuthError::refreshFailed("token invalid (HTTP " + std::to_string(answer->status) + ")"));
}

void TwitchAuth::revoke(const TwitchAuthConfig& config, const OAuthToken& token, const HTTPClient& http) {
    (void)http.send(HTTPClient::formRequest(config.services.revokeEndpoint(),
                                            {{"client_id", config.clientID}, {"token", token.accessToken}}));
}

// The cancel token is captured by value, so the returned function holds no reference to the
// client. Cancelling during the wait gives the same error as the check at the top of the poll
// loop, so callers see one outcome for both.
TwitchAuth::Sleep TwitchAuth::cancellableSleep(const HTTPClient& http) {
    return [cancel = http.cancel](std::chrono::seconds duration) -> std::expected<void, OAuthError> {
        if (cancel.waitFor(duration))
            return std::unexpected(OAuthError::transport(HttpError{HttpError::Kind::cancelled, {}}));
        return {};
    };
}

} // namespace divezuz
