#pragma once
/// A signed-in platform account: its access and refresh tokens, expiry, scopes and who it is.

#include "platform/foundation/Date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct TokenResponse;

struct OAuthToken {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    Date expiresAt;
    std::vector<std::string> scopes;
    std::string tokenType = "Bearer";
    std::optional<std::string> accountID;
    std::optional<std::string> accountName;

    /// True when fewer than `leeway` seconds (or none) are left.
    bool needsRefresh(Date at, double leeway) const { return expiresAt.timeIntervalSince(at) <= leeway; }

    /// The token of a token answer: expiry now + "expires_in" (an hour when absent); the refresh token,
    /// scopes and account carried over from `previous` where the answer has none.
    static OAuthToken from(const TokenResponse& answer, Date now, const OAuthToken* previous);

    /// The stored form: compact JSON, absent optionals left out, `expiresAt` in seconds since 2001.
    std::string encoded() const;
    /// Needs "accessToken", "expiresAt", "scopes" and "tokenType"; anything else gives no token.
    static std::optional<OAuthToken> decode(std::string_view text);

    friend bool operator==(const OAuthToken&, const OAuthToken&) = default;
};

} // namespace divezuz
