#pragma once
/// Why a YouTube live API call failed, with the text users read, and how the service's refusals map to it.

#include "VavirAzozuzOda/services/OAuthError.h"

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct YouTubeError {
    enum class Kind {
        notFound,          ///< `text`: the service's reason or the identifier asked for
        invalidTransition, ///< `text`: the service's message
        api,               ///< `status`, `reason`, `text` (the message)
        decoding,          ///< `text`: what did not decode (never the reply itself)
        quotaExceeded,
        liveStreamingNotEnabled,
        insufficientPermissions,
        unauthorized,
        signIn, ///< `signInError`: no usable token, or no answer at all (transport), unchanged
    };

    Kind kind = Kind::decoding;
    int status = 0;
    std::string reason;
    std::string text;
    std::optional<OAuthError> signInError;

    static YouTubeError from(OAuthError error) { return {Kind::signIn, 0, {}, {}, std::move(error)}; }
    static YouTubeError of(Kind kind, std::string text = {}) { return {kind, 0, {}, std::move(text), {}}; }
    static YouTubeError api(int status, std::string reason, std::string message) {
        return {Kind::api, status, std::move(reason), std::move(message), {}};
    }

    std::string message() const;
    friend bool operator==(const YouTubeError&, const YouTubeError&) = default;
};

/// The failure an unsuccessful reply stands for: the first error reason decides when it is a known one,
/// else the status. Never fails; an unreadable body counts as one without reason or message.
YouTubeError mapYouTubeError(int status, std::string_view body);

} // namespace divezuz
