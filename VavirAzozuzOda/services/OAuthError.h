#pragma once
/// The error of every sign-in and token operation, each case with its user-facing message.

#include "platform/http/HttpError.h"

#include <optional>
#include <string>

namespace divezuz {

struct OAuthError {
    enum class Kind {
        notConfigured,        ///< `text`: what is missing (the platform's display name)
        refreshFailed,        ///< `text`: why the stored sign-in can no longer be used
        http,                 ///< `status` and `text`: an OAuth endpoint or the sign-in page refused
        cancelled,            ///< the user closed or abandoned the sign-in page
        accessDenied,         ///< the user refused access on the sign-in page
        stateMismatch,        ///< the callback did not carry this request's state
        invalidResponse,      ///< the answer was unusable
        authorizationPending, ///< device code: not approved yet
        slowDown,             ///< device code: poll more slowly
        expired,              ///< device code: the code expired
        transport,            ///< `transportError`: no answer at all (network, time-out, cancelled request)
        randomUnavailable,    ///< the secure random source failed, so nothing was sent
    };

    Kind kind = Kind::invalidResponse;
    int status = 0;
    std::string text;
    std::optional<HttpError> transportError;

    static OAuthError notConfigured(std::string what) {
        return {Kind::notConfigured, 0, std::move(what), {}};
    }
    static OAuthError refreshFailed(std::string why) { return {Kind::refreshFailed, 0, std::move(why), {}}; }
    static OAuthError http(int status, std::string message) {
        return {Kind::http, status, std::move(message), {}};
    }
    static OAuthError of(Kind kind) { return {kind, 0, {}, {}}; }
    static OAuthError transport(HttpError error) { return {Kind::transport, 0, {}, std::move(error)}; }

    /// The text users read.
    std::string message() const;
    /// True for a transport error whose request was cancelled by the caller.
    bool isCancellation() const;

    friend bool operator==(const OAuthError&, const OAuthError&) = default;
};

} // namespace divezuz
