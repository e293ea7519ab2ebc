#pragma once
/// Twitch sign-in with the device-code grant: request a code, poll until the user approves, then refresh,
/// validate and revoke tokens.

#include "VavirAzozuzOda/services/DeviceCodeGrant.h"
#include "VavirAzozuzOda/services/HTTPClient.h"
#include "VavirAzozuzOda/services/OAuthToken.h"
#include "VavirAzozuzOda/services/TwitchServices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct TwitchAuthConfig {
    std::string clientID;
    std::vector<std::string> scopes;
    TwitchServices services;

    static const std::vector<std::string>& defaultScopes();

};

namespace TwitchAuth {

struct PollResult {
    enum class Kind { token, failed, pending, slowDown, expired, denied };
    Kind kind = Kind::pending;
    std::optional<OAuthToken> token; ///< for `token`
    std::string text;                ///< for `failed`

    friend bool operator==(const PollResult&, const PollResult&) = default;
};

/// Who a token belongs to; every member is optional.
struct Validation {
    std::optional<std::string> clientID;            ///< "client_id"
    std::optional<std::string> login;               ///< "login"
    std::optional<std::string> userID;              ///< "user_id"
    std::optional<std::vector<std::string>> scopes; ///< "scopes"
    std::optional<std::int64_t> expiresIn;          ///< "expires_in"

    static std::optional<Validation> decode(std::string_view text);
    friend bool operator==(const Validation&, const Validation&) = default;
};

using Clock = std::function<Date()>;
/// Waits the given time; fails (ending the poll with its error) when the sign-in is cancelled.
using Sleep = std::function<std::expected<void, OAuthError>(std::chrono::seconds)>;

HttpRequest deviceCodeRequest(const TwitchAuthConfig& config);
HttpRequest pollRequest(const TwitchAuthConfig& config, std::string_view deviceCode);
HttpRequest refreshRequest(const TwitchAuthConfig& config, std::string_view refreshToken);

std::expected<DeviceCodeGrant, OAuthError> requestDeviceCode(const TwitchAuthConfig& config,
                                                             const HTTPClient& http, Date now);
/// Pure: how one poll answer reads.
PollResult interpretPoll(int status, std::string_view body, Date now);
std::expected<OAuthToken, OAuthError> pollForToken(const TwitchAuthConfig& config,
                                                   const DeviceCodeGrant& grant, const HTTPClient& http,
                                                   const Clock& now, const Sleep& sleep);
/// Every failure is `refreshFailed`, so users see the expired-sign-in message.
std::expected<OAuthToken, OAuthError> refresh(const TwitchAuthConfig& config, const OAuthToken& token,
                                              const HTTPClient& http, Date now);
std::expected<Validation, OAuthError> validate(const TwitchAuthConfig& config, std::string_view accessToken,
                                               const HTTPClient& http);
/// Revokes the access token; every failure is ignored.
void revoke(const TwitchAuthConfig& config, const OAuthToken& token, const HTTPClient& http);

/// The sleep the studio passes: waits on the client's cancel token.
Sleep cancellableSleep(const HTTPClient& http);

} // namespace TwitchAuth

} // namespace divezuz
