#pragma once
/// The YouTube live API's reply wrappers: lists, the channel list, a chat poll and the error body.

#include "VavirAzozuzOda/services/YouTubeResources.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

/// "items" (required; one unreadable item fails the whole reply) and "nextPageToken".
template <typename T> struct ListResponse {
    std::vector<T> items;
    std::optional<std::string> nextPageToken;
    friend bool operator==(const ListResponse&, const ListResponse&) = default;
};

std::optional<ListResponse<LiveBroadcast>> decodeBroadcastList(std::string_view text);
std::optional<ListResponse<LiveStream>> decodeStreamList(std::string_view text);

/// The titles of a channel list reply's items, in order ("items" may be missing; a title may not).
std::optional<std::vector<std::string>> decodeChannelTitles(std::string_view text);

struct ChatListResponse {
    struct Item {
        std::string id;
        std::optional<std::string> type;
        std::optional<std::string> publishedAt;
        std::optional<bool> hasDisplayContent;
        std::optional<std::string> displayMessage;
        std::optional<std::string> messageText; ///< "textMessageDetails"."messageText"
        std::optional<std::string> authorName;  ///< "authorDetails"."displayName"
        std::optional<std::string> authorChannelId;
        friend bool operator==(const Item&, const Item&) = default;
    };
    std::vector<Item> items;
    std::optional<std::string> nextPageToken;
    std::optional<long long> pollingIntervalMillis;
    std::optional<std::string> offlineAt;

    static std::optional<ChatListResponse> decode(std::string_view text);
    friend bool operator==(const ChatListResponse&, const ChatListResponse&) = default;
};

/// What is read of an error reply: "error"."message" and the first error's "reason".
struct YouTubeErrorEnvelope {
    std::optional<std::string> message;
    std::optional<std::string> firstReason;

    static std::optional<YouTubeErrorEnvelope> decode(std::string_view text);
};

} // namespace divezuz
