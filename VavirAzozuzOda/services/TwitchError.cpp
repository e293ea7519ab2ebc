/*
 * Turns each kind of Twitch error into a sentence for the user, adding the stored text or status
 * where the kind alone says too little.
 */
#include "VavirAzozuzOda/services/TwitchError.h"

namespace divezuz {

std::string TwitchError::message() const {
    switch (kind) {
    case Kind::forbidden:
        return "Twitch refused the request: " + text;
    case Kind::api:
        return "Twitch error " + std::to_string(status) + ": " + text;
    case Kind::decoding:
        return "Unexpected Twitch response: " + text;
    case Kind::unauthorized:
        return "Your Twitch sign-in expired or was revoked. Sign in again.";
    case Kind::notFound:
        return "Twitch couldn't find that channel.";
    case Kind::rateLimited:
        return "Twitch rate limit reached; try again in a minute.";
    case Kind::noUser:
        return "Twitch returned no user for this sign-in.";
    case Kind::emptyAnswer:
        return "Unexpected Twitch response: " + text;
    case Kind::signIn:
        // Sign-in errors speak for themselves; if none was stored, a default OAuthError supplies
        // the sentence.
        return signInError ? signInError->message() : OAuthError().message();
    }
    // Reached only if kind holds none of the values above.
    return {};
}

} // namespace divezuz
