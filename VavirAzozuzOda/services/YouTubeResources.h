/*
 * Defines the value types that pass between the reply decoders, the live client and its callers.
 * Optional fields let a record tell an absent value from an empty one. A LiveStream yields the
 * server address and key that prepareBroadcast copies into a PreparedBroadcast, while the enums go
 * the other way, from the caller to the service, as the strings toString gives.
 */
#pragma once
/// The YouTube live API's records: broadcasts, ingest streams, a prepared broadcast, a page of chat, and
/// the vocabularies passed to the service.

#include "VavirAzozuzOda/services/ChatMessage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

// `status` and `contentDetails` are optional as a whole because a reply carries the parts its
// request named: updateTitle asks for "snippet" alone.
struct LiveBroadcast {
    struct Snippet {
        std::string title;
        std::optional<std::string> description;
        // Kept as the service's text rather than a Date, so updateTitle can send it back
        // unchanged.
        std::optional<std::string> scheduledStartTime;
        std::optional<std::string> liveChatId;
        friend bool operator==(const Snippet&, const Snippet&) = default;
    };
    struct Status {
        std::optional<std::string> lifeCycleStatus;
        // Text rather than BroadcastPrivacy, so it can hold a value the enum lacks; fromString
        // converts it where the enum is needed.
        std::optional<std::string> privacyStatus;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct ContentDetails {
        std::optional<std::string> boundStreamId;
        std::optional<bool> enableAutoStart;
        std::optional<bool> enableAutoStop;
        std::optional<std::string> latencyPreference;
        friend bool operator==(const ContentDetails&, const ContentDetails&) = default;
    };

    std::string id;
    Snippet snippet;
    std::optional<Status> status;
    std::optional<ContentDetails> contentDetails;
    friend bool operator==(const LiveBroadcast&, const LiveBroadcast&) = default;
};

// `cdn` isn't optional, so streamKey() can return a reference without a test. That reference is
// valid only as long as this object.
struct LiveStream {
    struct Snippet {
        std::optional<std::string> title;
        friend bool operator==(const Snippet&, const Snippet&) = default;
    };
    struct IngestionInfo {
        // A secret. The client registers it with Redaction on decoding; a stream obtained in
        // another way needs the same before it is logged.
        std::string streamName;
        // When this and the RTMPS address are both absent, preferredServerURL() is empty and
        // prepareBroadcast fails.
        std::optional<std::string> ingestionAddress;
        std::optional<std::string> backupIngestionAddress;
        std::optional<std::string> rtmpsIngestionAddress;
        std::optional<std::string> rtmpsBackupIngestionAddress;
        friend bool operator==(const IngestionInfo&, const IngestionInfo&) = default;
    };
    struct CDN {
        std::optional<std::string> ingestionType;
        IngestionInfo ingestionInfo;
        std::optional<std::string> resolution;
        std::optional<std::string> frameRate;
        friend bool operator==(const CDN&, const CDN&) = default;
    };
    struct Status {
        struct Health {
            std::optional<std::string> status;
            friend bool operator==(const Health&, const Health&) = default;
        };
        std::optional<std::string> streamStatus;
        std::optional<Health> healthStatus;
        friend bool operator==(const Status&, const Status&) = default;
    };

    std::string id;
    std::optional<Snippet> snippet;
    CDN cdn;
    std::optional<Status> status;

    /// The key the encoder publishes with.
    const std::string& streamKey() const { return cdn.ingestionInfo.streamName; }
    /// The RTMPS address when there is one, else the plain one; backups are never chosen.
    std::optional<std::string> preferredServerURL() const {
        return cdn.ingestionInfo.rtmpsIngestionAddress ? cdn.ingestionInfo.rtmpsIngestionAddress
                                                       : cdn.ingestionInfo.ingestionAddress;
    }
    friend bool operator==(const LiveStream&, const LiveStream&) = default;
};

// `serverURL` and `streamKey` are copies of values taken from `stream`, so changing one side
// doesn't update the other.
struct PreparedBroadcast {
    LiveBroadcast broadcast;
    LiveStream stream;
    std::string serverURL;
    std::string streamKey;
    friend bool operator==(const PreparedBroadcast&, const PreparedBroadcast&) = default;
};

struct ChatPage {
    std::vector<ChatMessage> messages;
    std::optional<std::string> nextPageToken;
    // A plain number, unlike the optional in ChatListResponse, so 0 can't be told from an interval
    // that was never set.
    long long pollingIntervalMillis = 0;
    std::optional<Date> offlineAt;
    friend bool operator==(const ChatPage&, const ChatPage&) = default;
};

enum class BroadcastPrivacy { publicBroadcast, unlisted, privateBroadcast };
enum class BroadcastLatency { normal, low, ultraLow };
enum class BroadcastTransition { testing, live, complete };
enum class BroadcastListStatus { active, upcoming, completed, all };

// The view points into a string literal and stays valid for the whole run; it is empty for a value
// outside the enum.
std::string_view toString(BroadcastPrivacy value);
std::string_view toString(BroadcastLatency value);
std::string_view toString(BroadcastTransition value);
std::string_view toString(BroadcastListStatus value);
// The pointer is never read: its type picks the overload, as functions can't differ by return type
// alone. A null one will do, as in fromString(text, static_cast<BroadcastPrivacy*>(nullptr)).
std::optional<BroadcastPrivacy> fromString(std::string_view text, BroadcastPrivacy*);
std::optional<BroadcastLatency> fromString(std::string_view text, BroadcastLatency*);
std::optional<BroadcastTransition> fromString(std::string_view text, BroadcastTransition*);
std::optional<BroadcastListStatus> fromString(std::string_view text, BroadcastListStatus*);

} // namespace divezuz
