#pragma once
/// Why a Twitch API call failed, with the text users read.

#include "VavirAzozuzOda/services/OAuthError.h"

#include <optional>
#include <string>

namespace divezuz {

struct TwitchError {
    enum class Kind {
        forbidden,    ///< `text`: Twitch's words
        api,          ///< `status`, `text`
        decoding,     ///< `text`: what was wrong with the answer (never the answer itself)
        unauthorized, ///< the token was refused even after a refresh
        notFound,
        rateLimited,
        noUser,
        emptyAnswer, ///< `text`: an empty 2xx answer where records were expected
        signIn,      ///< `signInError`: no usable token, or no answer at all (transport), unchanged
    };

    Kind kind = Kind::decoding;
    int status = 0;
    std::string text;
    std::optional<OAuthError> signInError;

    static TwitchError of(Kind kind, std::string text = {}) { return {kind, 0, std::move(text), {}}; }
    static TwitchError api(int status, std::string message) {
        return {Kind::api, status, std::move(message), {}};
    }
    static TwitchError from(OAuthError error) { return {Kind::signIn, 0, {}, std::move(error)}; }

    std::string message() const;
    friend bool operator==(const TwitchError&, const TwitchError&) = default;
};

} // namespace divezuz
