#pragma once
/// Where Twitch's identity service, Helix API, ingest list and EventSub live; tests point them at a local
/// fake.

#include <string>

namespace divezuz {

struct TwitchServices {
    std::string identityBase = "https://id.twitch.tv";
    std::string helixBase = "https://api.twitch.tv";
    std::string ingestBase = "https://ingest.twitch.tv";
    std::string eventSubBase = "wss://eventsub.wss.twitch.tv";

    std::string deviceEndpoint() const { return identityBase + "/oauth2/device"; }
    std::string tokenEndpoint() const { return identityBase + "/oauth2/token"; }
    std::string validateEndpoint() const { return identityBase + "/oauth2/validate"; }
    std::string revokeEndpoint() const { return identityBase + "/oauth2/revoke"; }
    std::string helixRoot() const { return helixBase + "/helix"; }
    std::string ingestList() const { return ingestBase + "/ingests"; }
    std::string eventSubURL() const { return eventSubBase + "/ws"; }

    /// The HTTPS endpoints on one base such as "https://127.0.0.1:<port>", EventSub on its "wss" twin.
    static TwitchServices at(const std::string& base) {
        std::string wss = base;
        if (wss.starts_with("https://")) wss.replace(0, 5, "wss");
        return {base, base, base, wss};
    }
};

} // namespace divezuz
