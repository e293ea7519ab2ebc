#pragma once
/// Where the platform accounts reach their services: client identifiers, endpoints, the HTTPS session and
/// the browser; the studio's defaults, or a test's local fake.

#include "VavirAzozuzOda/services/GoogleServices.h"
#include "VavirAzozuzOda/services/PlatformClientIDs.h"
#include "VavirAzozuzOda/services/TwitchServices.h"
#include "platform/webauth/BrowserOpener.h"

#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class HttpClient;

struct AccountsEnvironment {
    /// None: the main bundle's.
    std::optional<PlatformClientIDs> clientIDs;
    /// None: the main bundle's (when it has one).
    std::optional<std::string> youtubeClientSecret;
    GoogleServices google;
    TwitchServices twitch;
    /// None: a session trusting the system's certificates. Its loopback pin also covers chat links.
    std::shared_ptr<const HttpClient> session;
    /// None: the desktop's browser through xdg-open.
    BrowserOpener opener;
};

} // namespace divezuz
