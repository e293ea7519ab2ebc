/*
 * Scripts a FakePlatformServer with the answers of Google and Twitch, and plays the browser that
 * returns from a sign-in page. The constructor installs the routes; a created broadcast's title is
 * kept under lock_ so that the later bind answer repeats it. followSignIn records each URL and
 * runs the redirect on its own thread, which the destructor waits for. The static helpers build
 * chat messages by joining strings, without escaping.
 */
#include "tests/support/FakeAccountsPlatform.h"

#include <boost/url/parse.hpp>

namespace divezuz::testing {

namespace {

/// The value of `"name":"…"` in a JSON body, without unescaping; empty when absent.
std::string jsonString(const std::string& body, const std::string& name) {
    // The key must match byte for byte, so a body with a space after the colon counts as lacking
    // the name.
    const std::string key = "\"" + name + "\":\"";
    const auto at = body.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    auto end = start;
    // A backslash takes the next character with it, so an escaped quote does not end the value:
    // for a\"b" the result is a\"b, backslash kept. A body cut off right after a backslash moves
    // end one past the size, which substr clamps.
    while (end < body.size() && body[end] != '"')
        end += body[end] == '\\' ? 2 : 1;
    return body.substr(start, end - start);
}

// The title goes in as it is. One that came from jsonString still has its escapes, so it forms
// valid JSON again.
std::string broadcast(const std::string& title) {
    return R"({"id":"b1","snippet":{"title":")" + title + R"(","liveChatId":"chat1"}})";
}

} // namespace

FakeAccountsPlatform::FakeAccountsPlatform() {
    // Google: token exchange and revocation; the authorization page itself is "visited" by followSignIn.
    server.route("POST", "/token",
                 FakeResponse::json(200, R"({"access_token":"ya29.access","refresh_token":"1//refresh",)"
                                         R"("expires_in":3599,"token_type":"Bearer"})"));
    server.route("POST", "/revoke", FakeResponse::json(200, "{}"));
    server.route("GET", "/youtube/v3/channels",
                 FakeResponse::json(200, std::string(R"({"items":[{"snippet":{"title":")") + youTubeChannel +
                                             R"("}}]})"));
    // A handler instead of a fixed answer, so youTubeIngest is read at each request and a value
    // set after construction is used.
    server.route("POST", "/youtube/v3/liveStreams", [this](const RecordedRequest&) {
        // The j delimiter is needed because the title contains a parenthesis followed by a quote,
        // which would end a plain raw string.
        return FakeResponse::json(
            200, R"j({"id":"s1","snippet":{"title":"Show (Divezuz)"},"cdn":{"ingestionInfo":)j"
                 R"j({"streamName":")j" +
                     std::string(youTubeStreamKey) + R"j(","ingestionAddress":")j" + youTubeIngest +
                     R"j("}}})j");
    });
    // Remembers the title from the request, since bind gets its answer from here. The lock is
    // needed because handlers run on behalf of the server while other threads may use this object.
    server.route("POST", "/youtube/v3/liveBroadcasts", [this](const RecordedRequest& r) {
        std::lock_guard guard(lock_);
        broadcastTitle_ = jsonString(r.body, "title");
        return FakeResponse::json(200, broadcast(broadcastTitle_));
    });
    server.route("POST", "/youtube/v3/liveBroadcasts/bind", [this](const RecordedRequest&) {
        std::lock_guard guard(lock_);
        return FakeResponse::json(200, broadcast(broadcastTitle_));
    });
    server.route("GET", "/youtube/v3/liveBroadcasts", FakeResponse::json(200, R"({"items":[]})"));
    server.route("GET", "/youtube/v3/liveChat/messages",
                 FakeResponse::json(200, R"({"items":[],"pollingIntervalMillis":200})"));

    // Twitch: device code, one pending poll, validation, key, ingests, EventSub.
    server.route("POST", "/oauth2/device",
                 FakeResponse::json(200, std::string(R"({"device_code":"dev-1","user_code":")") +
                                             twitchUserCode +
                                             R"(","verification_uri":"https://www.twitch.tv/activate",)"
                                             R"("expires_in":1800,"interval":1})"));
    // The first poll gets 400 with authorization_pending, the second the tokens. routeSequence
    // repeats its last entry, so further polls succeed as well.
    server.routeSequence(
        "POST", "/oauth2/token",
        {FakeResponse::json(400, R"({"status":400,"message":"authorization_pending"})"),
         FakeResponse::json(200,
                            R"({"access_token":"tw-access","refresh_token":"tw-refresh","expires_in":14400,)"
                            R"("scope":["user:read:chat"],"token_type":"bearer"})")});
    server.route("GET", "/oauth2/validate",
                 FakeResponse::json(200, std::string(R"({"client_id":"twitch-client","login":")") +
                                             twitchLogin + R"(","user_id":")" + twitchUserID +
                                             R"(","expires_in":14000})"));
    server.route("POST", "/oauth2/revoke", FakeResponse::json(200, "{}"));
    server.route(
        "GET", "/helix/streams/key",
        FakeResponse::json(200, std::string(R"({"data":[{"stream_key":")") + twitchStreamKey + R"("}]})"));
    // Answers 503 unless a test routes it again with a list of ingests.
    server.route("GET", "/ingests", FakeResponse::json(503, R"({"error":"unavailable"})"));
    server.route("POST", "/helix/eventsub/subscriptions", FakeResponse::json(202, "{}"));
    server.acceptWebSockets("/ws");
}

// The futures are swapped out under the lock and waited for without it, so a slow redirect does
// not hold lock_. The wait happens before the members, the server among them, are destroyed.
FakeAccountsPlatform::~FakeAccountsPlatform() {
    std::vector<std::future<void>> browsers;
    {
        std::lock_guard guard(lock_);
        browsers.swap(browsers_);
    }
    for (auto& b : browsers)
        b.wait();
}

// Returns without waiting for the redirect. The thread gets its own copy of the URL and touches no
// member, so it needs no lock.
void FakeAccountsPlatform::followSignIn(const std::string& url) {
    std::lock_guard guard(lock_);
    opened_.push_back(url);
    browsers_.push_back(std::async(std::launch::async, [url] {
        auto page = boost::urls::parse_absolute_uri(url);
        if (!page) return;
        std::string redirect, state;
        // The parameters come out percent-decoded, so redirect_uri can be parsed as a URL in its
        // own right. If it is absent, the empty string fails to parse below and nothing is
        // requested.
        for (auto param : page->params()) {
            if (param.key == "redirect_uri") redirect = param.value;
            if (param.key == "state") state = param.value;
        }
        // Only the port and path of the redirect are used, because plainHttpGet connects to
        // loopback whatever the host says. The code is sent as 4%2F0Acode, so the receiver gets
        // 4/0Acode only after percent-decoding.
        auto back = boost::urls::parse_absolute_uri(redirect);
        if (!back) return;
        // The state is URL-safe base64, so it goes back as it is.
        plainHttpGet(back->port_number(),
                     std::string(back->encoded_path()) + "?state=" + state + "&code=4%2F0Acode");
    }));
}

std::vector<std::string> FakeAccountsPlatform::opened() const {
    std::lock_guard guard(lock_);
    return opened_;
}

std::string FakeAccountsPlatform::welcome(const std::string& session) {
    return R"({"metadata":{"message_type":"session_welcome"},"payload":{"session":{"id":")" + session +
           R"(","keepalive_timeout_seconds":30}}})";
}

// The arguments are inserted unescaped: a quote or backslash in the text must already be escaped
// for JSON by the caller, or the frame cannot be parsed. The timestamp goes in the metadata, the
// rest in the event.
std::string FakeAccountsPlatform::twitchChat(const std::string& id, const std::string& author,
                                             const std::string& text, const std::string& timestamp,
                                             const std::string& color) {
    return R"({"metadata":{"message_type":"notification","subscription_type":"channel.chat.message",)"
           R"("message_timestamp":")" +
           timestamp + R"("},"payload":{"event":{"message_id":")" + id + R"(","chatter_user_name":")" +
           author + R"(","color":")" + color + R"(","message":{"text":")" + text + R"("}}}})";
}

// Takes its strings unescaped, like twitchChat. pollingMillis is written as a number, the pause
// the page asks for before the next poll.
std::string FakeAccountsPlatform::youTubeChatPage(const std::string& id, const std::string& author,
                                                  const std::string& text, const std::string& publishedAt,
                                                  int pollingMillis) {
    return R"({"items":[{"id":")" + id + R"(","snippet":{"displayMessage":")" + text +
           R"(","publishedAt":")" + publishedAt + R"("},"authorDetails":{"displayName":")" + author +
           R"("}}],"pollingIntervalMillis":)" + std::to_string(pollingMillis) + "}";
}

} // namespace divezuz::testing
