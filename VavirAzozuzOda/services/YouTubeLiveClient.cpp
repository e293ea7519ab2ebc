/*
 * Runs YouTube's live API over blocking HTTP: a call builds its query and perhaps a JSON body,
 * passes them to request(), and decodes the 2xx text into a record or a YouTubeError. request()
 * alone deals with the token, the quota record, the repeat after a 401 and the mapping of
 * refusals, so the calls above it only judge the shape of the reply. Stream keys are registered
 * with Redaction as soon as a stream is decoded, before the caller gets it. prepareBroadcast
 * chains createStream, createBroadcast and bind, with bind last because it needs both ids.
 */
#include "VavirAzozuzOda/services/YouTubeLiveClient.h"
#include "VavirAzozuzOda/services/ServicesJson.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/services/YouTubeReplies.h"
#include "platform/foundation/Json.h"

namespace divezuz {

namespace {

/// Characters a query may hold stay literal (the comma of "part" lists among them); "&", "=", "+", "#",
/// spaces and everything else are escaped.
std::string encodeQueryTextForYouTube(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr std::string_view literal = "-._~!$'()*,;:@/?";
    std::string out;
    // Bytes are taken as unsigned because isalnum is undefined for negative values and the table
    // index below must stay within 0 to 15. UTF-8 is escaped byte by byte: "é", the bytes C3 A9,
    // becomes "%C3%A9" in the default C locale.
    for (unsigned char c : text) {
        if (std::isalnum(c) || literal.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Drops the fraction of a second before formatting. floor also moves times before the reference
// date back to a whole second: 12.9 becomes 12 and -0.5 becomes -1.
std::string whole(Date date) {
    return formatISO8601(Date{std::floor(date.timeIntervalSinceReferenceDate)});
}

// The common tail of the calls that return a single record. An error from request() passes through
// unchanged; `what` is the text used when the JSON parses but `decode` gives nothing. Neither
// decoding error quotes the reply, which keeps a stream key in it out of the message.
template <typename T, typename Decode>
std::expected<T, YouTubeError> decoded(const std::expected<std::string, YouTubeError>& body, Decode decode,
                                       const char* what) {
    if (!body) return std::unexpected(body.error());
    auto parsed = json::parse(*body);
    if (!parsed)
        return std::unexpected(YouTubeError::of(YouTubeError::Kind::decoding, "the reply is not JSON"));
    auto value = decode(*parsed);
    if (!value) return std::unexpected(YouTubeError::of(YouTubeError::Kind::decoding, what));
    // `if constexpr` lets one template serve LiveBroadcast too, which has no streamKey().
    // Registering before the return means Redaction knows the key before the caller can log it.
    if constexpr (std::is_same_v<T, LiveStream>) Redaction::registerSecret(value->streamKey());
    return std::move(*value);
}

} // namespace

// `quota` must not be null, since request() dereferences it for each send.
YouTubeLiveClient::YouTubeLiveClient(TokenSource tokens, HTTPClient http, std::shared_ptr<QuotaMeter> quota,
                                     GoogleServices services)
    : tokens_(std::move(tokens)), http_(std::move(http)), quota_(std::move(quota)),
      services_(std::move(services)) {}

// Writing the body and getting the token both come before the first send, so a failure in either
// returns without a quota record. The loop makes at most two passes, because only a 401 with
// `mayRetry` still set continues it.
std::expected<std::string, YouTubeError>
YouTubeLiveClient::request(const std::string& apiMethod, const std::string& method, const std::string& path,
                           const std::map<std::string, std::string>& query,
                           const std::optional<Json>& body) const {
    // Serialised once, outside the loop, so a repeat sends the same bytes. With no body given,
    // neither a body nor a Content-Type header is set.
    std::optional<std::string> bytes;
    if (body) {
        auto text = json::write(*body, {.pretty = false, .escapeSlashes = true});
        if (!text)
            return std::unexpected(YouTubeError::of(YouTubeError::Kind::decoding, text.error().message()));
        bytes = std::move(*text);
    }
    auto token = tokens_.current();
    if (!token) return std::unexpected(YouTubeError::from(token.error()));
    std::string url = services_.dataAPIRoot() + "/" + path;
    char separator = '?';
    // The sorted order makes the URL the same for equal queries: id "a" and part "snippet" give
    // "?id=a&part=snippet".
    for (const auto& [name, value] : query) { // std::map: sorted by name
        url += separator + encodeQueryTextForYouTube(name) + "=" + encodeQueryTextForYouTube(value);
        separator = '&';
    }
    bool mayRetry = true;
    for (;;) {
        // Built anew on each pass so that the repeat carries the refreshed token in its
        // Authorization header.
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.headers = {{"Authorization", "Bearer " + *token}, {"Accept", "application/json"}};
        if (bytes) {
            request.body = *bytes;
            request.headers.emplace_back("Content-Type", "application/json");
        }
        // Recorded before the send, so a request that gets no answer is counted as well, and a 401
        // followed by a repeat counts as two.
        quota_->record(apiMethod, Date::now());
        auto answer = http_.send(request);
        if (!answer) return std::unexpected(YouTubeError::from(answer.error()));
        // On a second 401, or when the token source has no forceRefresh, control falls to the
        // status test below and the 401 is returned as a mapped error.
        if (answer->status == 401 && mayRetry && tokens_.forceRefresh) {
            mayRetry = false;
            token = tokens_.forceRefresh();
            if (!token) return std::unexpected(YouTubeError::from(token.error()));
            continue;
        }
        if (answer->status < 200 || answer->status > 299)
            return std::unexpected(mapYouTubeError(answer->status, answer->body));
        return std::move(answer->body);
    }
}

std::expected<LiveBroadcast, YouTubeError>
YouTubeLiveClient::createBroadcast(const std::string& title, BroadcastPrivacy privacy,
                                   BroadcastLatency latency, bool enableAutoStart, bool enableAutoStop,
                                   Date scheduledStart) const {
    // The monitor stream is the inverse of auto start: enableAutoStart true sends
    // enableMonitorStream false. YouTube writes only the parts named in `part`, so a new top-level
    // member here has to be added to that list too.
    const Json body{
        {"snippet", {{"title", title}, {"scheduledStartTime", whole(scheduledStart)}}},
        {"status", {{"privacyStatus", std::string(toString(privacy))}, {"selfDeclaredMadeForKids", false}}},
        {"contentDetails",
         {{"enableAutoStart", enableAutoStart},
          {"enableAutoStop", enableAutoStop},
          {"latencyPreference", std::string(toString(latency))},
          {"enableDvr", true},
          {"monitorStream", {{"enableMonitorStream", !enableAutoStart}}}}}};
    return decoded<LiveBroadcast>(request("liveBroadcasts.insert", "POST", "liveBroadcasts",
                                          {{"part", "snippet,status,contentDetails"}}, body),
                                  decodeLiveBroadcast, "the broadcast has missing or mistyped fields");
}

std::expected<LiveStream, YouTubeError> YouTubeLiveClient::createStream(const std::string& title) const {
    const Json body{
        {"snippet", {{"title", title}}},
        {"cdn", {{"ingestionType", "rtmp"}, {"resolution", "variable"}, {"frameRate", "variable"}}},
        {"contentDetails", {{"isReusable", true}}}};
    // `status` is listed although the body has none, because `part` also selects what the reply
    // contains.
    return decoded<LiveStream>(request("liveStreams.insert", "POST", "liveStreams",
                                       {{"part", "snippet,cdn,contentDetails,status"}}, body),
                               decodeLiveStream, "the stream has missing or mistyped fields");
}

std::expected<LiveBroadcast, YouTubeError> YouTubeLiveClient::bind(const std::string& broadcastID,
                                                                   const std::string& streamID) const {
    return decoded<LiveBroadcast>(
        request("liveBroadcasts.bind", "POST", "liveBroadcasts/bind",
                {{"id", broadcastID}, {"part", "id,snippet,contentDetails,status"}, {"streamId", streamID}},
                std::nullopt),
        decodeLiveBroadcast, "the broadcast has missing or mistyped fields");
}

// The order of states isn't checked here; the service decides. Asking for the state a broadcast is
// already in is a failure rather than a no-op: "redundantTransition" maps to invalidTransition.
std::expected<LiveBroadcast, YouTubeError> YouTubeLiveClient::transition(const std::string& broadcastID,
                                                                         BroadcastTransition to) const {
    return decoded<LiveBroadcast>(request("liveBroadcasts.transition", "POST", "liveBroadcasts/transition",
                                          {{"broadcastStatus", std::string(toString(to))},
                                           {"id", broadcastID},
                                           {"part", "id,snippet,status,contentDetails"}},
                                          std::nullopt),
                                  decodeLiveBroadcast, "the broadcast has missing or mistyped fields");
}

std::expected<std::vector<LiveBroadcast>, YouTubeError>
YouTubeLiveClient::listMyBroadcasts(BroadcastListStatus status, int maxResults) const {
    auto body = request("liveBroadcasts.list", "GET", "liveBroadcasts",
                        {{"broadcastStatus", std::string(toString(status))},
                         {"broadcastType", "all"},
                         {"maxResults", std::to_string(maxResults)},
                         {"part", "snippet,status,contentDetails"}},
                        std::nullopt);
    if (!body) return std::unexpected(body.error());
    // The list decoder parses the raw text itself, so this call doesn't go through decoded(). Only
    // the items are returned; the next page's token is dropped here.
    auto list = decodeBroadcastList(*body);
    if (!list)
        return std::unexpected(
            YouTubeError::of(YouTubeError::Kind::decoding, "the broadcast list is unreadable"));
    return std::move(list->items);
}

std::expected<LiveStream, YouTubeError> YouTubeLiveClient::stream(const std::string& id) const {
    auto body = request("liveStreams.list", "GET", "liveStreams",
                        {{"id", id}, {"part", "snippet,cdn,status"}}, std::nullopt);
    if (!body) return std::unexpected(body.error());
    auto list = decodeStreamList(*body);
    if (!list)
        return std::unexpected(
            YouTubeError::of(YouTubeError::Kind::decoding, "the stream list is unreadable"));
    // An id that matches nothing can come back as a successful, empty list, so absence is detected
    // here, with the id as the error's text. The test also guards front() below.
    if (list->items.empty()) return std::unexpected(YouTubeError::of(YouTubeError::Kind::notFound, id));
    // Registers the key of each item, not just of the one returned, as the reply held them all.
    for (const auto& item : list->items)
        Redaction::registerSecret(item.streamKey()); // the stream name is the key the encoder publishes with
    return std::move(list->items.front());
}

std::expected<LiveBroadcast, YouTubeError> YouTubeLiveClient::updateTitle(const LiveBroadcast& broadcast,
                                                                          const std::string& title) const {
    // An update replaces the snippet's editable fields together, so the start time and description
    // are sent again with the new title; leaving them out could clear them. A broadcast without a
    // start time gets the current time, cut to the second.
    Json snippet{{"title", title},
                 {"scheduledStartTime", broadcast.snippet.scheduledStartTime.value_or(whole(Date::now()))}};
    json::setOptional(snippet, "description", broadcast.snippet.description);
    const Json body{{"id", broadcast.id}, {"snippet", snippet}};
    return decoded<LiveBroadcast>(
        request("liveBroadcasts.update", "PUT", "liveBroadcasts", {{"part", "snippet"}}, body),
        decodeLiveBroadcast, "the broadcast has missing or mistyped fields");
}

std::expected<PreparedBroadcast, YouTubeError>
YouTubeLiveClient::prepareBroadcast(const std::string& title, BroadcastPrivacy privacy,
                                    BroadcastLatency latency) const {
    auto stream = createStream(title + " (Divezuz)");
    if (!stream) return std::unexpected(stream.error());
    // The two `true` arguments are auto start and auto stop, so the monitor stream is off for a
    // prepared broadcast.
    auto broadcast = createBroadcast(title, privacy, latency, true, true, Date::now());
    if (!broadcast) return std::unexpected(broadcast.error());
    auto bound = bind(broadcast->id, stream->id);
    if (!bound) return std::unexpected(bound.error());
    auto server = stream->preferredServerURL();
    if (!server)
        return std::unexpected(
            YouTubeError::of(YouTubeError::Kind::decoding, "stream has no ingestion address"));
    // Returns the broadcast from bind's reply, not the one from createBroadcast, since only the
    // former was read after the stream was attached.
    return PreparedBroadcast{*bound, *stream, *server, stream->streamKey()};
}

std::expected<std::string, YouTubeError> YouTubeLiveClient::myChannelTitle() const {
    auto body =
        request("channels.list", "GET", "channels", {{"mine", "true"}, {"part", "snippet"}}, std::nullopt);
    if (!body) return std::unexpected(body.error());
    auto titles = decodeChannelTitles(*body);
    if (!titles)
        return std::unexpected(
            YouTubeError::of(YouTubeError::Kind::decoding, "the channel list is unreadable"));
    // decodeChannelTitles accepts a reply without "items", so an account with no channel arrives
    // here as an empty list. The user then reads "Unexpected YouTube response: no channel on this
    // account".
    if (titles->empty())
        return std::unexpected(YouTubeError::of(YouTubeError::Kind::decoding, "no channel on this account"));
    return titles->front();
}

} // namespace divezuz
