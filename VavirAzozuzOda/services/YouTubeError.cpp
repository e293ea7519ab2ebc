/*
 * Turns a failed YouTube reply into a typed error, and a typed error into the sentence a user
 * reads. mapYouTubeError takes the reason and message out of the body, matches the reason against
 * a table and falls back to the HTTP status. message() then picks the wording by kind, so what the
 * mapper stores in `text` has to suit the sentence that kind builds around it.
 */
#include "VavirAzozuzOda/services/YouTubeError.h"

#include "VavirAzozuzOda/services/YouTubeReplies.h"
#include "platform/text/UnicodeText.h"

#include <array>

namespace divezuz {

std::string YouTubeError::message() const {
    switch (kind) {
    case Kind::notFound:
        return "YouTube couldn't find that broadcast or stream (" + text + ").";
    case Kind::invalidTransition:
        return "YouTube refused the state change: " + text;
    case Kind::api:
        return "YouTube error " + std::to_string(status) + " " + reason + ": " + text;
    case Kind::decoding:
        return "Unexpected YouTube response: " + text;
    case Kind::quotaExceeded:
        return "YouTube's daily API quota for this app is used up. Streaming still works with a pasted key; "
               "automation resumes after midnight Pacific time.";
    case Kind::liveStreamingNotEnabled:
        return "Live streaming isn't enabled on this YouTube channel yet. Verify the channel in YouTube "
               "Studio (it "
               "can take up to 24 hours).";
    case Kind::insufficientPermissions:
        return "Divezuz doesn't have permission to manage this channel's live streams. Sign in again and "
               "allow access.";
    case Kind::unauthorized:
        return "Your YouTube sign-in expired. Sign in again.";
    case Kind::signIn:
        // A signIn error built without its OAuthError, as of(Kind::signIn) would do, still gets
        // the wording of a default-constructed one.
        return signInError ? signInError->message() : OAuthError().message();
    }
    return {};
}

YouTubeError mapYouTubeError(int status, std::string_view body) {
    std::string reason;
    // Stays in place when the body can't be decoded or has no message: an empty 500 reply keeps
    // "HTTP 500" as its text.
    std::string message = "HTTP " + std::to_string(status);
    if (auto envelope = YouTubeErrorEnvelope::decode(body)) {
        if (envelope->firstReason) reason = *envelope->firstReason;
        if (envelope->message) message = *envelope->message;
    }
    using K = YouTubeError::Kind;
    // The size must equal the number of rows. A spare element would pair an empty reason with
    // notFound, the first enumerator, and so match a reply that gave no reason.
    static const std::array<std::pair<std::string_view, K>, 13> reasons{{
        {"quotaExceeded", K::quotaExceeded},
        {"dailyLimitExceeded", K::quotaExceeded},
        {"liveStreamingNotEnabled", K::liveStreamingNotEnabled},
        {"livePermissionBlocked", K::liveStreamingNotEnabled},
        {"insufficientPermissions", K::insufficientPermissions},
        {"forbidden", K::insufficientPermissions},
        {"liveBroadcastNotFound", K::notFound},
        {"liveStreamNotFound", K::notFound},
        {"liveChatNotFound", K::notFound},
        {"invalidTransition", K::invalidTransition},
        {"redundantTransition", K::invalidTransition},
        {"errorStreamInactive", K::invalidTransition},
        {"invalidBroadcastStatus", K::invalidTransition},
    }};
    for (const auto& [known, kind] : reasons) {
        if (reason != known) continue;
        // notFound shows the short reason and invalidTransition the service's own message; the
        // remaining kinds in the table have fixed wording and keep nothing of the reply.
        if (kind == K::notFound) return YouTubeError::of(kind, reason);
        if (kind == K::invalidTransition) return YouTubeError::of(kind, message);
        return YouTubeError::of(kind);
    }
    // Reached only when the reason is absent or not in the table. The search ignores case, so
    // "Permission denied" counts too.
    if (status == 403) {
        if (lowercased(message).find("permission") != std::string::npos)
            return YouTubeError::of(K::insufficientPermissions);
        return YouTubeError::api(403, reason, message);
    }
    if (status == 401) return YouTubeError::of(K::unauthorized);
    return YouTubeError::api(status, reason, message);
}

} // namespace divezuz
