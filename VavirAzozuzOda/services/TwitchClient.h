#pragma once
/// The Twitch Helix API and ingest list: user, stream key, ingest servers, channel updates, category
/// search and the chat subscription of an EventSub session.

#include "VavirAzozuzOda/services/HTTPClient.h"
#include "VavirAzozuzOda/services/TokenSource.h"
#include "VavirAzozuzOda/services/TwitchError.h"
#include "VavirAzozuzOda/services/TwitchServices.h"

#include "platform/foundation/JsonFwd.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct TwitchUser {
    std::string id;          ///< "id"
    std::string login;       ///< "login"
    std::string displayName; ///< "display_name"
    friend bool operator==(const TwitchUser&, const TwitchUser&) = default;
};

struct TwitchCategory {
    std::string id;                       ///< "id"
    std::string name;                     ///< "name"
    std::optional<std::string> boxArtURL; ///< "box_art_url"
    friend bool operator==(const TwitchCategory&, const TwitchCategory&) = default;
};

struct TwitchIngest {
    std::optional<std::int64_t> id;               ///< "_id"
    std::string name;                             ///< "name"
    bool isDefault = false;                       ///< "default"
    std::optional<std::int64_t> priority;         ///< "priority"
    std::string urlTemplate;                      ///< "url_template"
    std::optional<std::string> urlTemplateSecure; ///< "url_template_secure"

    /// The secure template when there is one, without its "{stream_key}" placeholder.
    std::string serverURL() const;
    friend bool operator==(const TwitchIngest&, const TwitchIngest&) = default;
};

/// Immutable once built; calls may run on several threads at once, each blocking its caller. A token
/// refused with 401 is refreshed once and the call repeated once.
class TwitchClient {
public:
    TwitchClient(std::string clientID, TokenSource tokens, HTTPClient http, TwitchServices services = {});

    std::expected<TwitchUser, TwitchError> getUser() const;
    /// Registered with the log's redaction before it is returned.
    std::expected<std::string, TwitchError> getStreamKey(const std::string& broadcasterID) const;
    std::expected<void, TwitchError> updateChannel(const std::string& broadcasterID,
                                                   const std::optional<std::string>& title,
                                                   const std::optional<std::string>& gameID) const;
    std::expected<std::vector<TwitchCategory>, TwitchError> searchCategories(const std::string& text,
                                                                             int first) const;
    std::expected<void, TwitchError> subscribeChat(const std::string& broadcasterID,
                                                   const std::string& userID,
                                                   const std::string& sessionID) const;
    /// A plain GET without any credentials.
    std::expected<std::vector<TwitchIngest>, TwitchError> ingests() const;

    /// The first default entry, else the highest priority (absent counts as 0), earliest on ties.
    static std::optional<TwitchIngest> bestIngest(const std::vector<TwitchIngest>& list);
    static TwitchError apiError(int status, const std::string& body);

    const TwitchServices& services() const { return services_; }

    /// A 2xx body; "{}" when the answer is not read, or was empty (`wasEmpty`).
    struct Answer {
        std::string body;
        bool wasEmpty = false;
    };

private:
    std::expected<Answer, TwitchError> request(const std::string& method, const std::string& path,
                                               const std::map<std::string, std::string>& query,
                                               const std::optional<Json>& body, bool readsAnswer) const;

    std::string clientID_;
    TokenSource tokens_;
    HTTPClient http_;
    TwitchServices services_;
};

} // namespace divezuz
