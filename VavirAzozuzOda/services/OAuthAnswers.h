#pragma once
/// The two JSON answers of an OAuth server: its error body and its token answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct OAuthErrorBody {
    std::optional<std::string> error;            ///< "error"
    std::optional<std::string> errorDescription; ///< "error_description"
    std::optional<std::string> message;          ///< "message"
    std::optional<long long> status;             ///< "status"

    /// A JSON object whose four members, where present, have their types; anything else gives no value.
    static std::optional<OAuthErrorBody> decode(std::string_view body);
    /// error, description and message, those present, joined with ": ".
    std::string summary() const;
};

struct TokenResponse {
    std::string accessToken;                 ///< "access_token", required
    std::optional<std::string> refreshToken; ///< "refresh_token"
    std::optional<double> expiresIn;         ///< "expires_in", seconds
    std::vector<std::string> scopes;         ///< "scope": a list, or one space-separated string
    std::optional<std::string> tokenType;    ///< "token_type"

    static std::optional<TokenResponse> decode(std::string_view body);
};

} // namespace divezuz
