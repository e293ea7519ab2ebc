/*
 * Picks the sentence users read from the error's kind, and tells a cancelled request from other
 * failures. Text, status and the transport error are read just for the kinds that use them, so an
 * error made by of() needs no more than its kind.
 */
#include "VavirAzozuzOda/services/OAuthError.h"

#include "VavirAzozuzOda/services/PlatformClientIDs.h"

namespace divezuz {

std::string OAuthError::message() const {
    switch (kind) {
    case Kind::notConfigured:
        return text + ": " + std::string(PlatformClientIDs::registrationMessage);
    case Kind::refreshFailed:
        return "Your sign-in expired (" + text + "). Sign in again.";
    case Kind::http:
        return "Sign-in failed (HTTP " + std::to_string(status) + "): " + text;
    case Kind::cancelled:
        return "Sign-in was cancelled.";
    case Kind::accessDenied:
        return "Access was denied on the sign-in page.";
    case Kind::stateMismatch:
        return "The sign-in response did not match this request. Try again.";
    case Kind::invalidResponse:
        return "The sign-in server sent an unexpected response.";
    case Kind::authorizationPending:
        return "Waiting for you to approve the code in the browser.";
    case Kind::slowDown:
        return "The sign-in server asked us to poll more slowly.";
    case Kind::expired:
        return "The sign-in code expired. Start again.";
    case Kind::transport:
        // An error made with of(Kind::transport) holds no HttpError; a default one then supplies
        // the message, so the empty optional is not dereferenced.
        return transportError ? transportError->message() : HttpError().message();
    case Kind::randomUnavailable:
        return "The system's secure random source failed, so sign-in was stopped before anything was sent.";
    }
    return {};
}

bool OAuthError::isCancellation() const {
    // Kind::cancelled, where the user left the sign-in page, gives false here.
    return kind == Kind::transport && transportError && transportError->kind == HttpError::Kind::cancelled;
}

} // namespace divezuz
