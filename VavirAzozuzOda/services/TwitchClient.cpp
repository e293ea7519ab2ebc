/*
 * Calls the Twitch Helix API and turns its JSON into typed values. Authorized calls go through
 * request, which adds the credentials, renews a refused token once and maps a bad status to a
 * TwitchError; the ingest list is fetched directly. Bodies that matter are then read by decodeList
 * with a small decoder for one element. Decoding is strict: one bad entry fails the whole answer,
 * so callers never get a partial list.
 */
#include "VavirAzozuzOda/services/TwitchClient.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/Json.h"

namespace divezuz {

namespace {

/// Only the unreserved characters stay as they are: a "+" becomes %2B, which servers never read as a space.
std::string encodeQueryText(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum must not be given a negative value and the shift below has to
    // produce an index from 0 to 15.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low half: "&" is 0x26 and becomes "%26", so it cannot end the
            // parameter it belongs to.
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string bodyText(const Json& value) {
    return json::write(value, {.pretty = false, .escapeSlashes = false}).value_or("{}");
}

/// A required string member; wrong types do not count.
std::optional<std::string> text(const Json& obj, std::string_view key) {
    const Json* v = json::member(obj, key);
    return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
}

/// Absent or null is fine; present with another type is a failure (the outer optional).
template <typename T> std::optional<std::optional<T>> optionalMember(const Json& obj, std::string_view key) {
    // Three outcomes: an empty outer optional for a wrong type, a filled outer with an empty inner
    // for absent or null, and both filled for a value. Callers therefore test the outer one for
    // failure and store the inner one.
    const Json* v = json::member(obj, key);
    if (!v || v->is_null()) return std::optional<T>();
    if constexpr (std::is_same_v<T, std::string>) {
        if (!v->is_string()) return std::nullopt;
        return std::optional<T>(v->get<std::string>());
    } else {
        // Numbers written as text or with a fraction are refused rather than converted.
        if (!v->is_number_integer()) return std::nullopt;
        return std::optional<T>(v->get<std::int64_t>());
    }
}

std::optional<TwitchUser> decodeUser(const Json& j) {
    auto id = text(j, "id"), login = text(j, "login"), name = text(j, "display_name");
    if (!id || !login || !name) return std::nullopt;
    return TwitchUser{*id, *login, *name};
}

std::optional<TwitchCategory> decodeCategory(const Json& j) {
    auto id = text(j, "id"), name = text(j, "name");
    auto art = optionalMember<std::string>(j, "box_art_url");
    // Testing art checks only the outer optional, so a category without box art passes while one
    // with a numeric URL fails.
    if (!id || !name || !art) return std::nullopt;
    return TwitchCategory{*id, *name, *art};
}

std::optional<std::string> decodeKey(const Json& j) {
    return text(j, "stream_key");
}

std::optional<TwitchIngest> decodeIngest(const Json& j) {
    TwitchIngest ingest;
    auto id = optionalMember<std::int64_t>(j, "_id");
    auto name = text(j, "name");
    const Json* isDefault = json::member(j, "default");
    auto priority = optionalMember<std::int64_t>(j, "priority");
    auto url = text(j, "url_template");
    auto secure = optionalMember<std::string>(j, "url_template_secure");
    // The default flag has to be present and a real boolean. ID, priority and the secure template
    // may be missing, but not mistyped.
    if (!id || !name || !isDefault || !isDefault->is_boolean() || !priority || !url || !secure)
        return std::nullopt;
    return TwitchIngest{*id, *name, isDefault->get<bool>(), *priority, *url, *secure};
}

/// The list under `key`, every element read by `decode`; any unreadable part fails the whole answer.
template <typename Decode>
auto decodeList(const TwitchClient::Answer& answer, std::string_view key, Decode decode)
    -> std::expected<std::vector<typename std::invoke_result_t<Decode, const Json&>::value_type>,
                     TwitchError> {
    // An empty body arrives here as "{}", which parses and then fails because the key is missing.
    // The wasEmpty flag turns that failure into emptyAnswer, so it can be told apart from a
    // malformed body.
    const auto fail = [&](std::string why) {
        return std::unexpected(TwitchError::of(
            answer.wasEmpty ? TwitchError::Kind::emptyAnswer : TwitchError::Kind::decoding, std::move(why)));
    };
    auto parsed = json::parse(answer.body);
    if (!parsed || !parsed->is_object()) return fail("the answer is not a JSON object");
    const Json* list = json::member(*parsed, key);
    if (!list) return fail("\"" + std::string(key) + "\" is missing");
    if (!list->is_array()) return fail("\"" + std::string(key) + "\" is not a list");
    std::vector<typename std::invoke_result_t<Decode, const Json&>::value_type> out;
    // An empty list is a success with no elements; whether that is an error is left to the caller.
    for (const auto& element : *list) {
        auto decoded = decode(element);
        if (!decoded) return fail("an entry of \"" + std::string(key) + "\" has missing or mistyped fields");
        out.push_back(std::move(*decoded));
    }
    return out;
}

} // namespace

std::string TwitchIngest::serverURL() const {
    std::string url = urlTemplateSecure.value_or(urlTemplate);
    for (std::string_view placeholder : {"/{stream_key}", "{stream_key}"}) {
        // The search resumes at the same position, because erasing moves the rest of the text
        // there.
        for (auto at = url.find(placeholder); at != std::string::npos; at = url.find(placeholder, at))
            url.erase(at, placeholder.size());
    }
    return url;
}

TwitchClient::TwitchClient(std::string clientID, TokenSource tokens, HTTPClient http, TwitchServices services)
    : clientID_(std::move(clientID)), tokens_(std::move(tokens)), http_(std::move(http)),
      services_(std::move(services)) {}

// The body is used only if it is an object whose error, message and status are each absent or of
// the right type; otherwise the text stays "HTTP" and the status. The message wins over the
// shorter error name: status 400 with message "bad id" gives an api error with "bad id". Statuses
// 401, 404 and 429 drop the text, as TwitchError has a fixed sentence for them.
TwitchError TwitchClient::apiError(int status, const std::string& body) {
    std::string message = "HTTP " + std::to_string(status);
    if (auto parsed = json::parse(body); parsed && parsed->is_object()) {
        auto error = optionalMember<std::string>(*parsed, "error");
        auto text = optionalMember<std::string>(*parsed, "message");
        auto code = optionalMember<std::int64_t>(*parsed, "status");
        if (error && text && code) {
            if (*text)
                message = **text;
            else if (*error)
                message = **error;
        }
    }
    switch (status) {
    case 401:
        return TwitchError::of(TwitchError::Kind::unauthorized);
    case 403:
        return TwitchError::of(TwitchError::Kind::forbidden, message);
    case 404:
        return TwitchError::of(TwitchError::Kind::notFound);
    case 429:
        return TwitchError::of(TwitchError::Kind::rateLimited);
    default:
        return TwitchError::api(status, message);
    }
}

// Sends once, and a second time only after a 401. The path is appended as it stands, so it must
// already be fit for a URL; query names and values are encoded here.
std::expected<TwitchClient::Answer, TwitchError>
TwitchClient::request(const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& query, const std::optional<Json>& body,
                      bool readsAnswer) const {
    // Written once up front, so that the repeated request carries the same bytes as the first.
    const std::optional<std::string> bytes = body ? std::optional(bodyText(*body)) : std::nullopt;
    std::string url = services_.helixRoot() + "/" + path;
    char separator = '?';
    for (const auto& [name, value] : query) { // std::map: sorted by name
        // The first parameter follows "?", the others "&": first=20 and query "a b" give
        // "?first=20&query=a%20b".
        url += separator + encodeQueryText(name) + "=" + encodeQueryText(value);
        separator = '&';
    }
    // Only the token differs between the two attempts, so it is the one argument.
    const auto build = [&](const std::string& token) {
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.headers = {{"Authorization", "Bearer " + token}, {"Client-Id", clientID_}};
        if (bytes) {
            request.body = *bytes;
            request.headers.emplace_back("Content-Type", "application/json");
        }
        return request;
    };
    auto token = tokens_.current();
    if (!token) return std::unexpected(TwitchError::from(token.error()));
    auto answer = http_.send(build(*token));
    if (!answer) return std::unexpected(TwitchError::from(answer.error()));
    // Without a forceRefresh function the 401 goes on to the status check and ends as
    // unauthorized. A second 401 ends there too, which keeps a token that stays refused from
    // looping.
    if (answer->status == 401 && tokens_.forceRefresh) {
        auto renewed = tokens_.forceRefresh();
        if (!renewed) return std::unexpected(TwitchError::from(renewed.error()));
        answer = http_.send(build(*renewed));
        if (!answer) return std::unexpected(TwitchError::from(answer.error()));
    }
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(apiError(answer->status, answer->body));
    // Calls that need only success stop here, so an answer without a body, such as a 204, is fine
    // for them.
    if (!readsAnswer) return Answer{"{}", false};
    if (answer->body.empty()) return Answer{"{}", true};
    return Answer{std::move(answer->body), false};
}

// No ID is sent: Helix then returns the user the token belongs to. An empty list is therefore an
// error here, not a valid result.
std::expected<TwitchUser, TwitchError> TwitchClient::getUser() const {
    auto body = request("GET", "users", {}, std::nullopt, true);
    if (!body) return std::unexpected(body.error());
    auto users = decodeList(*body, "data", decodeUser);
    if (!users) return std::unexpected(users.error());
    if (users->empty()) return std::unexpected(TwitchError::of(TwitchError::Kind::noUser));
    return users->front();
}

std::expected<std::string, TwitchError> TwitchClient::getStreamKey(const std::string& broadcasterID) const {
    auto body = request("GET", "streams/key", {{"broadcaster_id", broadcasterID}}, std::nullopt, true);
    if (!body) return std::unexpected(body.error());
    auto keys = decodeList(*body, "data", decodeKey);
    if (!keys) return std::unexpected(keys.error());
    if (keys->empty()) return std::unexpected(TwitchError::of(TwitchError::Kind::decoding, "no stream key"));
    // Registration has to come before the key leaves this method, as a caller might log it right
    // away.
    Redaction::registerSecret(keys->front());
    return keys->front();
}

std::expected<void, TwitchError> TwitchClient::updateChannel(const std::string& broadcasterID,
                                                             const std::optional<std::string>& title,
                                                             const std::optional<std::string>& gameID) const {
    Json body = Json::object();
    json::setOptional(body, "title", title);
    json::setOptional(body, "game_id", gameID);
    auto done = request("PATCH", "channels", {{"broadcaster_id", broadcasterID}}, body, false);
    if (!done) return std::unexpected(done.error());
    return {};
}

// No match is a success with an empty list. The limit in first is passed on unchecked.
std::expected<std::vector<TwitchCategory>, TwitchError>
TwitchClient::searchCategories(const std::string& text, int first) const {
    auto body = request("GET", "search/categories", {{"query", text}, {"first", std::to_string(first)}},
                        std::nullopt, true);
    if (!body) return std::unexpected(body.error());
    return decodeList(*body, "data", decodeCategory);
}

// The session ID must come from an open EventSub websocket, since Twitch delivers the messages
// there. The broadcaster picks the chat, and the user is the one reading it.
std::expected<void, TwitchError> TwitchClient::subscribeChat(const std::string& broadcasterID,
                                                             const std::string& userID,
                                                             const std::string& sessionID) const {
    const Json body{{"type", "channel.chat.message"},
                    {"version", "1"},
                    {"condition", {{"broadcaster_user_id", broadcasterID}, {"user_id", userID}}},
                    {"transport", {{"method", "websocket"}, {"session_id", sessionID}}}};
    auto done = request("POST", "eventsub/subscriptions", {}, body, false);
    if (!done) return std::unexpected(done.error());
    return {};
}

// Bypasses request, so no token is fetched or sent and a 401 is not retried; any status but 200 is
// an error.
std::expected<std::vector<TwitchIngest>, TwitchError> TwitchClient::ingests() const {
    HttpRequest request;
    request.url = services_.ingestList();
    auto answer = http_.send(request);
    if (!answer) return std::unexpected(TwitchError::from(answer.error()));
    if (answer->status != 200) return std::unexpected(TwitchError::api(answer->status, "ingest list"));
    return decodeList(TwitchClient::Answer{answer->body, false}, "ingests", decodeIngest);
}

// Without a default, priorities 1, 3, 3 pick the second entry: only a strictly higher priority
// replaces the best so far. An absent priority beats a negative one. An empty list gives nullopt.
std::optional<TwitchIngest> TwitchClient::bestIngest(const std::vector<TwitchIngest>& list) {
    if (list.empty()) return std::nullopt;
    for (const auto& ingest : list)
        if (ingest.isDefault) return ingest;
    const TwitchIngest* best = &list.front();
    for (const auto& ingest : list)
        if (ingest.priority.value_or(0) > best->priority.value_or(0)) best = &ingest;
    return *best;
}

} // namespace divezuz
