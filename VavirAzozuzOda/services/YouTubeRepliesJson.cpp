/*
 * Parses raw reply text into records for lists, channel titles, chat polls and error bodies.
 * Required members are tested directly and end the decode at once, while optional ones go through
 * optionalMember and optionalObject, which share an `ok` flag read at the end. Decoding is all or
 * nothing: a mistyped member that is read, or one unreadable item, gives nullopt instead of a
 * partial record. Members that aren't looked up are ignored.
 */
#include "VavirAzozuzOda/services/ServicesJson.h"
#include "VavirAzozuzOda/services/YouTubeReplies.h"

#include "platform/foundation/Json.h"

namespace divezuz {

namespace {

/// Absent or null: fine and absent; another type: `ok` turns false.
template <typename T>
void optionalMember(const Json& obj, std::string_view key, std::optional<T>& out, bool& ok) {
    const Json* v = json::member(obj, key);
    if (!v || v->is_null()) return;
    if constexpr (std::is_same_v<T, std::string>) {
        // Assigns and leaves in one statement, so the line that clears `ok` is reached only when
        // the type doesn't match.
        if (v->is_string()) return void(out = v->get<std::string>());
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v->is_boolean()) return void(out = v->get<bool>());
    } else {
        // Only integers pass: 5000 is accepted, while 2.5 or "5000" in quotes makes the reply
        // unreadable.
        if (v->is_number_integer()) return void(out = v->get<long long>());
    }
    // The flag is only ever lowered, so one flag can serve a run of calls and an early failure
    // outlasts later successes.
    ok = false;
}

/// An optional member that must be an object when present.
const Json* optionalObject(const Json& obj, std::string_view key, bool& ok) {
    const Json* v = json::member(obj, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object()) ok = false;
    // An absent and a mistyped member both give nullptr; only `ok` tells them apart. Callers can
    // therefore skip the inner members and still fail at the end.
    return v->is_object() ? v : nullptr;
}

template <typename T, typename Decode>
std::optional<ListResponse<T>> decodeList(std::string_view text, Decode decode) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json* items = json::member(*parsed, "items");
    // The array must be there even when it is empty: {"items": []} gives an empty list, {} gives
    // nullopt.
    if (!items || !items->is_array()) return std::nullopt;
    ListResponse<T> out;
    for (const auto& item : *items) {
        auto decoded = decode(item);
        if (!decoded) return std::nullopt;
        out.items.push_back(std::move(*decoded));
    }
    bool ok = true;
    optionalMember(*parsed, "nextPageToken", out.nextPageToken, ok);
    return ok ? std::optional(std::move(out)) : std::nullopt;
}

// Only "id" and an object "snippet" are required. An item without "textMessageDetails" or
// "authorDetails" is still valid and leaves the matching fields empty.
std::optional<ChatListResponse::Item> chatItem(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const Json* id = json::member(j, "id");
    const Json* snippet = json::member(j, "snippet");
    if (!id || !id->is_string() || !snippet || !snippet->is_object()) return std::nullopt;
    ChatListResponse::Item item;
    item.id = id->get<std::string>();
    bool ok = true;
    optionalMember(*snippet, "type", item.type, ok);
    optionalMember(*snippet, "publishedAt", item.publishedAt, ok);
    optionalMember(*snippet, "hasDisplayContent", item.hasDisplayContent, ok);
    optionalMember(*snippet, "displayMessage", item.displayMessage, ok);
    if (const Json* details = optionalObject(*snippet, "textMessageDetails", ok))
        optionalMember(*details, "messageText", item.messageText, ok);
    if (const Json* author = optionalObject(j, "authorDetails", ok)) {
        optionalMember(*author, "displayName", item.authorName, ok);
        optionalMember(*author, "channelId", item.authorChannelId, ok);
    }
    return ok ? std::optional(std::move(item)) : std::nullopt;
}

} // namespace

std::optional<ListResponse<LiveBroadcast>> decodeBroadcastList(std::string_view text) {
    return decodeList<LiveBroadcast>(text, decodeLiveBroadcast);
}

std::optional<ListResponse<LiveStream>> decodeStreamList(std::string_view text) {
    return decodeList<LiveStream>(text, decodeLiveStream);
}

std::optional<std::vector<std::string>> decodeChannelTitles(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    std::vector<std::string> titles;
    const Json* items = json::member(*parsed, "items");
    // More lenient than decodeList: {} gives no titles, which the caller can tell from nullopt,
    // the result for {"items": 5}.
    if (!items || items->is_null()) return titles;
    if (!items->is_array()) return std::nullopt;
    for (const auto& item : *items) {
        const Json* snippet = json::member(item, "snippet");
        const Json* title = snippet ? json::member(*snippet, "title") : nullptr;
        if (!snippet || !snippet->is_object() || !title || !title->is_string()) return std::nullopt;
        titles.push_back(title->get<std::string>());
    }
    return titles;
}

// Follows decodeList's rules with more optional members. One bad chat item discards the whole
// page, its nextPageToken included, so the caller gets no position to go on from.
std::optional<ChatListResponse> ChatListResponse::decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json* items = json::member(*parsed, "items");
    if (!items || !items->is_array()) return std::nullopt;
    ChatListResponse out;
    for (const auto& item : *items) {
        auto decoded = chatItem(item);
        if (!decoded) return std::nullopt;
        out.items.push_back(std::move(*decoded));
    }
    bool ok = true;
    optionalMember(*parsed, "nextPageToken", out.nextPageToken, ok);
    optionalMember(*parsed, "pollingIntervalMillis", out.pollingIntervalMillis, ok);
    optionalMember(*parsed, "offlineAt", out.offlineAt, ok);
    return ok ? std::optional(std::move(out)) : std::nullopt;
}

std::optional<YouTubeErrorEnvelope> YouTubeErrorEnvelope::decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json* error = json::member(*parsed, "error");
    if (!error || !error->is_object()) return std::nullopt;
    YouTubeErrorEnvelope out;
    bool ok = true;
    // Read only to check its type: the value is dropped, but a "code" that isn't an integer makes
    // the envelope unreadable.
    std::optional<long long> code;
    optionalMember(*error, "code", code, ok);
    optionalMember(*error, "message", out.message, ok);
    if (const Json* errors = json::member(*error, "errors"); errors && !errors->is_null()) {
        if (!errors->is_array()) return std::nullopt;
        // Each entry is checked although only the first supplies the reason. With "forbidden" then
        // "quotaExceeded" the result is "forbidden"; a number as the second entry's reason fails
        // the whole decode.
        for (std::size_t i = 0; i < errors->size(); ++i) {
            const Json& item = (*errors)[i];
            if (!item.is_object()) return std::nullopt;
            std::optional<std::string> reason, message;
            optionalMember(item, "reason", reason, ok);
            optionalMember(item, "message", message, ok);
            // If the first entry has no reason, firstReason stays empty and later entries aren't
            // consulted; mapYouTubeError then goes by the status.
            if (i == 0) out.firstReason = reason;
        }
    }
    return ok ? std::optional(std::move(out)) : std::nullopt;
}

} // namespace divezuz
