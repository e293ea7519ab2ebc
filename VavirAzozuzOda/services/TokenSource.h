#pragma once
/// What an API client asks for an access token: the current one, and a forced refresh when refused.

#include "VavirAzozuzOda/services/OAuthError.h"

#include <expected>
#include <functional>
#include <string>

namespace divezuz {

struct TokenSource {
    using Fetch = std::function<std::expected<std::string, OAuthError>()>;

    Fetch current;
    /// Empty when the source cannot refresh.
    Fetch forceRefresh;

    static TokenSource fixed(std::string accessToken) {
        return TokenSource{
            [token = std::move(accessToken)]() -> std::expected<std::string, OAuthError> { return token; },
            {}};
    }
};

} // namespace divezuz
