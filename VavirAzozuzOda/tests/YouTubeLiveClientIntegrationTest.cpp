/*
 * Drives YouTubeLiveClient against a local HTTPS server and compares the requests it sends, down
 * to query order and body text. Each test sets routes, makes calls through client(), then inspects
 * both the result and the recorded requests. The fixture holds the access token and the quota
 * meter, so clients made one after another share a refreshed token and running call counts.
 * Request counts also build up over a test, which is why later expectations include the earlier
 * calls.
 */
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/services/YouTubeLiveClient.h"

#include "tests/support/FakePlatformServer.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// The title ends in a parenthesis followed by a quote, which would close a plain raw string early,
// so these literals use the j delimiter.
const char* streamReply =
    R"j({"id":"s1","snippet":{"title":"Show (Divezuz)"},"cdn":{"ingestionInfo":{"streamName":"abcd-1234",)j"
    R"j("ingestionAddress":"rtmp://a.rtmp.youtube.com/live2"}}})j";
const char* broadcastReply = R"({"id":"b1","snippet":{"title":"Show","liveChatId":"chat1"}})";

} // namespace

class YouTubeLiveClientIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClientOptions options;
        options.loopbackPinDER = Bytes(server.certificateDER());
        http.session = std::make_shared<HttpClient>(options);
    }
    // Makes a new client on each call. The token callbacks refer back to the fixture, so a refresh
    // changes the token for later clients too. With canRefresh false, forceRefresh stays unset and
    // a refused token cannot be replaced.
    YouTubeLiveClient client(bool canRefresh = true) {
        TokenSource tokens;
        tokens.current = [this]() -> std::expected<std::string, OAuthError> { return token; };
        if (canRefresh)
            tokens.forceRefresh = [this]() -> std::expected<std::string, OAuthError> {
                token = "fresh";
                return token;
            };
        return YouTubeLiveClient(tokens, http, quota, GoogleServices::at(server.baseURL()));
    }

    FakePlatformServer server;
    HTTPClient http;
    std::string token = "stale";
    std::shared_ptr<QuotaMeter> quota = std::make_shared<QuotaMeter>(10'000);
};

TEST_F(YouTubeLiveClientIntegration, PreparesABroadcastInOneCall) {
    server.route("POST", "/youtube/v3/liveStreams", FakeResponse::json(200, streamReply));
    server.route("POST", "/youtube/v3/liveBroadcasts", FakeResponse::json(200, broadcastReply));
    server.route("POST", "/youtube/v3/liveBroadcasts/bind", FakeResponse::json(200, broadcastReply));
    auto prepared = client().prepareBroadcast("Show", BroadcastPrivacy::unlisted, BroadcastLatency::low);
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(prepared->serverURL, "rtmp://a.rtmp.youtube.com/live2");
    EXPECT_EQ(prepared->streamKey, "abcd-1234");
    // Preparing the broadcast registers the stream key as a secret, so redaction removes it from
    // any text.
    EXPECT_EQ(Redaction::redact("key abcd-1234").find("abcd"), std::string::npos);
    // The registry is shared by the whole process; clearing it keeps this key from affecting other
    // tests.
    Redaction::unregisterAll();
    EXPECT_EQ(prepared->broadcast.snippet.liveChatId, "chat1");

    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, "/youtube/v3/liveStreams?part=snippet,cdn,contentDetails,status");
    // Keys are written in alphabetical order, which makes an exact text comparison possible.
    EXPECT_EQ(sent[0].body,
              R"({"cdn":{"frameRate":"variable","ingestionType":"rtmp","resolution":"variable"},)"
              R"j("contentDetails":{"isReusable":true},"snippet":{"title":"Show (Divezuz)"}})j");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[1].target, "/youtube/v3/liveBroadcasts?part=snippet,status,contentDetails");
    const auto& body = sent[1].body;
    // The body is checked from both ends because the scheduledStartTime in the middle is not a
    // fixed value. The second check still requires it to end in Z, that is, to be in UTC.
    EXPECT_TRUE(body.starts_with(
        R"({"contentDetails":{"enableAutoStart":true,"enableAutoStop":true,"enableDvr":true,)"
        R"("latencyPreference":"low","monitorStream":{"enableMonitorStream":false}},)"
        R"("snippet":{"scheduledStartTime":")"))
        << body;
    EXPECT_TRUE(body.ends_with(
        R"(Z","title":"Show"},"status":{"privacyStatus":"unlisted","selfDeclaredMadeForKids":false}})"))
        << body;
    EXPECT_EQ(sent[2].target,
              "/youtube/v3/liveBroadcasts/bind?id=b1&part=id,snippet,contentDetails,status&streamId=s1");
    // Bind passes all its arguments in the query, so it sends no body and no Content-Type.
    EXPECT_EQ(sent[2].body, "");
    EXPECT_EQ(sent[2].header("Content-Type"), "");
    EXPECT_EQ(quota->calls(),
              (std::map<std::string, int>{
                  {"liveBroadcasts.bind", 1}, {"liveBroadcasts.insert", 1}, {"liveStreams.insert", 1}}));

    // Only the stream route is replaced; the two broadcast routes keep answering as before. The
    // new reply decodes, since the address is optional there, and the failure comes from
    // prepareBroadcast itself.
    server.route("POST", "/youtube/v3/liveStreams",
                 FakeResponse::json(200, R"({"id":"s2","cdn":{"ingestionInfo":{"streamName":"k"}}})"));
    EXPECT_EQ(client().prepareBroadcast("Show", BroadcastPrivacy::unlisted, BroadcastLatency::low).error(),
              YouTubeError::of(YouTubeError::Kind::decoding, "stream has no ingestion address"));
    EXPECT_EQ(server.count("POST", "/youtube/v3/liveBroadcasts/bind"),
              2u); // created and bound before the check
}

TEST_F(YouTubeLiveClientIntegration, RefusedTokensAndRefusals) {
    // The first answer refuses the stale token. The client then refreshes it and repeats the
    // request once, which gets the second answer.
    server.routeSequence("GET", "/youtube/v3/channels",
                         {FakeResponse::json(401, "{}"),
                          FakeResponse::json(200, R"({"items":[{"snippet":{"title":"Mine"}}]})")});
    EXPECT_EQ(client().myChannelTitle(), "Mine");
    auto calls = server.requests("GET", "/youtube/v3/channels");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].header("Authorization"), "Bearer stale");
    EXPECT_EQ(calls[1].header("Authorization"), "Bearer fresh");
    EXPECT_EQ(calls[1].target, "/youtube/v3/channels?mine=true&part=snippet");
    // The refused attempt counts towards the quota as well, so one title lookup is recorded as two
    // calls.
    EXPECT_EQ(quota->calls().at("channels.list"), 2);

    server.route("GET", "/youtube/v3/channels", FakeResponse::json(401, "{}"));
    EXPECT_EQ(client().myChannelTitle().error(), YouTubeError::of(YouTubeError::Kind::unauthorized));
    // A second 401 after the refresh ends the attempt. That adds two requests to the earlier two,
    // so there is no endless retry.
    EXPECT_EQ(server.count("GET", "/youtube/v3/channels"), 4u);
    EXPECT_EQ(client(false).myChannelTitle().error(), YouTubeError::of(YouTubeError::Kind::unauthorized));
    // Without a way to refresh, the first 401 is final and adds a single request.
    EXPECT_EQ(server.count("GET", "/youtube/v3/channels"), 5u);

    server.route("GET", "/youtube/v3/channels", FakeResponse::json(200, R"({"items":[]})"));
    // An empty list means different things: for the account's own channel it is a decoding error,
    // for a stream looked up by id it is notFound with that id.
    EXPECT_EQ(client().myChannelTitle().error(),
              YouTubeError::of(YouTubeError::Kind::decoding, "no channel on this account"));
    server.route("GET", "/youtube/v3/liveStreams", FakeResponse::json(200, R"({"items":[]})"));
    EXPECT_EQ(client().stream("s9").error(), YouTubeError::of(YouTubeError::Kind::notFound, "s9"));
    server.route(
        "GET", "/youtube/v3/liveBroadcasts",
        FakeResponse::json(403, R"({"error":{"message":"q","errors":[{"reason":"quotaExceeded"}]}})"));
    EXPECT_EQ(client().listMyBroadcasts(BroadcastListStatus::completed, 25).error(),
              YouTubeError::of(YouTubeError::Kind::quotaExceeded));
    EXPECT_EQ(server.requests("GET", "/youtube/v3/liveBroadcasts")[0].target,
              "/youtube/v3/"
              "liveBroadcasts?broadcastStatus=completed&broadcastType=all&maxResults=25&part=snippet,status,"
              "contentDetails");
}

TEST_F(YouTubeLiveClientIntegration, TransitionAndTitleUpdate) {
    server.route("POST", "/youtube/v3/liveBroadcasts/transition", FakeResponse::json(200, broadcastReply));
    EXPECT_TRUE(client().transition("b1", BroadcastTransition::live));
    const auto t = server.requests("POST", "/youtube/v3/liveBroadcasts/transition")[0];
    EXPECT_EQ(t.query, "broadcastStatus=live&id=b1&part=id,snippet,status,contentDetails");
    EXPECT_EQ(t.body, "");

    server.route("PUT", "/youtube/v3/liveBroadcasts", FakeResponse::json(200, broadcastReply));
    // The existing start time has to travel with the new title: the update sends a snippet holding
    // both, plus the id, and leaves out the fields that are not set.
    LiveBroadcast b{"b1", {"Old", std::nullopt, "2024-01-01T10:00:00Z", std::nullopt}, {}, {}};
    EXPECT_TRUE(client().updateTitle(b, "New / better"));
    EXPECT_EQ(
        server.requests("PUT", "/youtube/v3/liveBroadcasts")[0].body,
        R"({"id":"b1","snippet":{"scheduledStartTime":"2024-01-01T10:00:00Z","title":"New \/ better"}})");
}
