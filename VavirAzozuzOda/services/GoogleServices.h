#pragma once
/// Where the Google sign-in and the YouTube Data API live; tests point every base at a local fake.

#include <string>

namespace divezuz {

struct GoogleServices {
    std::string accountsBase = "https://accounts.google.com"; ///< the browser's authorization page
    std::string oauthBase = "https://oauth2.googleapis.com";  ///< token exchange, refresh, revocation
    std::string apiBase = "https://www.googleapis.com";       ///< the Data API and the scope URLs

    std::string authorizationEndpoint() const { return accountsBase + "/o/oauth2/v2/auth"; }
    std::string tokenEndpoint() const { return oauthBase + "/token"; }
    std::string revokeEndpoint() const { return oauthBase + "/revoke"; }
    std::string dataAPIRoot() const { return apiBase + "/youtube/v3"; }
    /// The only scope the studio asks for; it covers broadcasts, stream keys and live chat.
    std::string scopeForceSSL() const { return apiBase + "/auth/youtube.force-ssl"; }

    /// Every endpoint on one base, such as "https://127.0.0.1:<port>".
    static GoogleServices at(const std::string& base) { return {base, base, base}; }
};

} // namespace divezuz
