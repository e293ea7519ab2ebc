/*
 * Checks the Twitch API client against a fake local server: token refresh after a 401, the mapping
 * of answers to errors, the exact form of requests, and the choice of an ingest server. Each call
 * to the fixture's helper builds a new client, but the token and the refresh counter stay in the
 * fixture, so a refreshed token is seen by later clients too. Tests first route an answer, then
 * make the call, then compare its result and the requests the server recorded. The last test needs
 * no server, as it works on ingest values directly.
 */
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/services/TwitchClient.h"

#include "tests/support/FakePlatformServer.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;

class TwitchClientIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClientOptions options;
        options.loopbackPinDER = Bytes(server.certificateDER());
        http.session = std::make_shared<HttpClient>(options);
    }
    // Secrets are registered for the whole process, not for one client, so they are dropped here
    // to keep them from affecting later tests.
    void TearDown() override { Redaction::unregisterAll(); }

    // Builds a client whose token callbacks point back into the fixture, so it must not outlive
    // the test. With canRefresh false the refresh callback stays unset, which stands for a sign-in
    // that can't be renewed.
    TwitchClient client(bool canRefresh = true) {
        TokenSource tokens;
        tokens.current = [this]() -> std::expected<std::string, OAuthError> { return token; };
        if (canRefresh)
            tokens.forceRefresh = [this]() -> std::expected<std::string, OAuthError> {
                // Counting here lets a test tell one refresh from several, which the token alone
                // can't show, as it is "token-2" after each.
                ++refreshes;
                token = "token-2";
                return token;
            };
        return TwitchClient("cid", tokens, http, TwitchServices::at(server.baseURL()));
    }

    FakePlatformServer server;
    HTTPClient http;
    std::string token = "token-1";
    int refreshes = 0;
};

// A 401 leads to one forced refresh and one repeat of the same request with the new token; a
// second 401 is final.
TEST_F(TwitchClientIntegration, A401IsRefreshedOnceAndRepeatedOnce) {
    server.routeSequence("GET", "/helix/streams/key",
                         {FakeResponse::json(401, R"({"status":401,"message":"Invalid OAuth token"})"),
                          FakeResponse::json(200, R"({"data":[{"stream_key":"live_123_secretkey"}]})")});
    auto key = client().getStreamKey("42");
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(*key, "live_123_secretkey");
    EXPECT_EQ(refreshes, 1);
    // Fetching the key also registered it as a secret, so the redacted text no longer contains
    // this part of it.
    EXPECT_EQ(Redaction::redact("live_123_secretkey").find("secret"), std::string::npos);
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-2");
    EXPECT_EQ(sent[0].target, "/helix/streams/key?broadcaster_id=42");
    EXPECT_EQ(sent[1].target, sent[0].target);
    EXPECT_EQ(sent[1].header("Client-Id"), "cid");

    server.route("GET", "/helix/users", FakeResponse::json(401, "{}"));
    EXPECT_EQ(client().getUser().error().message(),
              "Your Twitch sign-in expired or was revoked. Sign in again.");
    // The counter goes from 1 to 2: the repeat was refused as well, and that did not set off
    // another refresh.
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(server.count("GET", "/helix/users"), 2u);
    EXPECT_EQ(client(false).getUser().error(), TwitchError::of(TwitchError::Kind::unauthorized));
    // Without a refresh callback the request is not repeated, so the count rises by one, from 2 to
    // 3.
    EXPECT_EQ(server.count("GET", "/helix/users"), 3u);
}

TEST_F(TwitchClientIntegration, ErrorTable) {
    // The message field is preferred and the error field is the fallback, while a page that isn't
    // JSON yields "HTTP 500". A 404 and a 429 have kinds of their own and carry no text from the
    // service. A 200 can fail too, when the list is empty or the key is a number instead of a
    // string.
    const std::pair<FakeResponse, TwitchError> cases[] = {
        {FakeResponse::json(403, R"({"error":"Forbidden","message":"missing scope"})"),
         TwitchError::of(TwitchError::Kind::forbidden, "missing scope")},
        {FakeResponse::json(400, R"({"error":"Bad Request","message":"bad id"})"),
         TwitchError::api(400, "bad id")},
        {FakeResponse::json(400, R"({"error":"Bad Request"})"), TwitchError::api(400, "Bad Request")},
        {FakeResponse::json(404, R"({"message":"no such channel"})"),
         TwitchError::of(TwitchError::Kind::notFound)},
        {FakeResponse::json(429, "{}"), TwitchError::of(TwitchError::Kind::rateLimited)},
        {FakeResponse::html(500, "<html>oops</html>"), TwitchError::api(500, "HTTP 500")},
        {FakeResponse::json(200, R"({"data":[]})"),
         TwitchError::of(TwitchError::Kind::decoding, "no stream key")},
        {FakeResponse::json(200, R"({"data":[{"stream_key":7}]})"),
         TwitchError::of(TwitchError::Kind::decoding, "an entry of \"data\" has missing or mistyped fields")},
    };
    for (const auto& [answer, error] : cases) {
        // Each case routes the same path again, so the new answer has to take the place of the
        // previous one.
        server.route("GET", "/helix/streams/key", answer);
        auto key = client().getStreamKey("42");
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), error) << error.message();
    }
    EXPECT_EQ(TwitchError::of(TwitchError::Kind::decoding, "no stream key").message(),
              "Unexpected Twitch response: no stream key");
    EXPECT_EQ(TwitchError::of(TwitchError::Kind::notFound).message(), "Twitch couldn't find that channel.");
}

// Compares request bodies and queries as whole texts, so a change in field order or escaping fails
// here even where the service would accept it.
TEST_F(TwitchClientIntegration, RequestShapes) {
    server.route("PATCH", "/helix/channels", FakeResponse::json(204, ""));
    // With neither a title nor a category the request is still sent, as an empty JSON object.
    EXPECT_TRUE(client().updateChannel("42", std::nullopt, std::nullopt));
    // An update succeeds on its status alone; this body would not parse as JSON.
    server.route("PATCH", "/helix/channels", FakeResponse::html(200, "not read"));
    EXPECT_TRUE(client().updateChannel("42", "Title", "509658"));
    const auto patches = server.requests("PATCH", "/helix/channels");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].body, "{}");
    EXPECT_EQ(patches[0].header("Content-Type"), "application/json");
    // Keys come out in alphabetical order, not in argument order: the title is passed first but
    // written last.
    EXPECT_EQ(patches[1].body, R"({"game_id":"509658","title":"Title"})");

    server.route(
        "GET", "/helix/search/categories",
        FakeResponse::json(
            200,
            R"({"data":[{"id":"1","name":"Music","box_art_url":"https://b"},{"id":"2","name":"C++"}]})"));
    auto found = client().searchCategories("music", 10);
    ASSERT_TRUE(found);
    // The box art is optional, so the second category is kept without it.
    EXPECT_EQ(*found, (std::vector<TwitchCategory>{{"1", "Music", "https://b"}, {"2", "C++", std::nullopt}}));
    EXPECT_TRUE(client().searchCategories("C++ & more", 5));
    const auto searches = server.requests("GET", "/helix/search/categories");
    EXPECT_EQ(searches[0].query, "first=10&query=music");
    // A plus sign must be escaped as %2B, since a bare one in a query can be read as a space.
    EXPECT_EQ(searches[1].query, "first=5&query=C%2B%2B%20%26%20more");

    server.route("POST", "/helix/eventsub/subscriptions", FakeResponse::json(202, R"({"data":[]})"));
    // The arguments are the broadcaster, the reading user and the websocket session, in that
    // order. A 202 counts as success even with an empty list.
    EXPECT_TRUE(client().subscribeChat("42", "43", "sess-1"));
    EXPECT_EQ(
        server.requests("POST", "/helix/eventsub/subscriptions")[0].body,
        R"({"condition":{"broadcaster_user_id":"42","user_id":"43"},)"
        R"("transport":{"method":"websocket","session_id":"sess-1"},"type":"channel.chat.message","version":"1"})");

    server.route("GET", "/helix/users", FakeResponse::json(200, ""));
    EXPECT_EQ(client().getUser().error().kind, TwitchError::Kind::emptyAnswer);
    server.route("GET", "/helix/users", FakeResponse::json(200, "{}"));
    // A missing "data" field is a decoding error, while a "data" list that is present but empty
    // means there is no user.
    EXPECT_EQ(client().getUser().error().kind, TwitchError::Kind::decoding);
    server.route("GET", "/helix/users", FakeResponse::json(200, R"({"data":[]})"));
    EXPECT_EQ(client().getUser().error(), TwitchError::of(TwitchError::Kind::noUser));
    server.route("GET", "/helix/users",
                 FakeResponse::json(200, R"({"data":[{"id":"1","login":"a","display_name":"A"}]})"));
    EXPECT_EQ(client().getUser(), (TwitchUser{"1", "a", "A"}));
}

TEST_F(TwitchClientIntegration, IngestList) {
    server.route("GET", "/ingests", FakeResponse::json(503, "{}"));
    // The text is fixed for this call, unlike the "HTTP 500" form used for the stream key.
    EXPECT_EQ(client().ingests().error(), TwitchError::api(503, "ingest list"));
    server.route("GET", "/ingests", FakeResponse::json(200, R"({"ingests":[
        {"_id":1,"name":"B","default":false,"priority":3,"url_template":"rtmp://b/app/{stream_key}"},
        {"_id":2,"name":"A","default":false,"url_template":"rtmp://a/app/{stream_key}","url_template_secure":"rtmps://a:443/app/{stream_key}"}]})"));
    auto list = client().ingests();
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), 2u);
    // The order of the service is kept: B stays ahead of A, and A is accepted although it has no
    // priority.
    EXPECT_EQ((*list)[0].name, "B");
    EXPECT_EQ((*list)[1].serverURL(), "rtmps://a:443/app");
    const auto sent = server.requests("GET", "/ingests");
    EXPECT_EQ(sent.back().header("Authorization"), "");
    EXPECT_EQ(sent.back().header("Client-Id"), "");
    server.route("GET", "/ingests",
                 FakeResponse::json(
                     200, R"({"ingests":[{"name":"B","default":false,"priority":3.7,"url_template":"x"}]})"));
    // A fractional priority is refused and not rounded, and this one entry fails the whole list.
    EXPECT_EQ(client().ingests().error().kind, TwitchError::Kind::decoding);
}

TEST(TwitchIngest, BestIngestAndServerURL) {
    // Builds an ingest that varies just in the fields the choice depends on.
    const auto ingest = [](std::string name, bool isDefault, std::optional<std::int64_t> priority) {
        return TwitchIngest{std::nullopt, std::move(name), isDefault, priority, "rtmp://x/app/{stream_key}",
                            std::nullopt};
    };
    EXPECT_FALSE(TwitchClient::bestIngest({}));
    // A default entry beats the higher priority 9 of "a". Between the two defaults the first
    // listed wins, even though "e" has the higher priority.
    EXPECT_EQ(
        TwitchClient::bestIngest({ingest("a", false, 9), ingest("d", true, 1), ingest("e", true, 2)})->name,
        "d");
    // With no default the highest priority wins and a missing one ranks below 3. "c" and "d" tie
    // at 7, so the earlier one is taken.
    EXPECT_EQ(TwitchClient::bestIngest({ingest("a", false, 3), ingest("b", false, std::nullopt),
                                        ingest("c", false, 7), ingest("d", false, 7)})
                  ->name,
              "c");
    // When no entry has a priority, the first in the list is chosen.
    EXPECT_EQ(
        TwitchClient::bestIngest({ingest("a", false, std::nullopt), ingest("b", false, std::nullopt)})->name,
        "a");

    // The secure template is used when there is one. The key placeholder is cut off along with the
    // slash before it, and a template without that slash gives the same result.
    const std::tuple<std::string, std::optional<std::string>, std::string> urls[] = {
        {"rtmp://x/app/{stream_key}", std::nullopt, "rtmp://x/app"},
        {"rtmp://x/app/{stream_key}", "rtmps://y:443/app/{stream_key}", "rtmps://y:443/app"},
        {"rtmp://x/app{stream_key}", std::nullopt, "rtmp://x/app"},
    };
    for (const auto& [plain, secure, server] : urls)
        EXPECT_EQ((TwitchIngest{std::nullopt, "n", false, std::nullopt, plain, secure}).serverURL(), server);
}
