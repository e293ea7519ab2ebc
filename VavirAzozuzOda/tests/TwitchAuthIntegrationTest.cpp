/*
 * Exercises the Twitch device-code sign-in, from asking for a code through polling to validating,
 * refreshing and revoking the token. Some tests pass answer texts straight to the decoding
 * functions; the fixture tests send requests to a fake local server and then inspect what it
 * recorded. There a grant goes into the polling loop together with a clock and a sleep function,
 * and the token or error that comes out is compared. The clock and the list of sleeps live in the
 * fixture, so they carry over between polls within one test.
 */
#include "VavirAzozuzOda/services/TwitchAuth.h"

#include "tests/support/FakePlatformServer.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <future>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

const char* approved =
    R"({"access_token":"tw-access","refresh_token":"tw-refresh","expires_in":14400,"scope":["user:read:chat"],"token_type":"bearer"})";

// The answer that keeps the loop polling: its message, not its status of 400, says that the user
// has yet to approve.
FakeResponse pending() {
    return FakeResponse::json(400, R"({"status":400,"message":"authorization_pending"})");
}

} // namespace

// Classifies single answers without a server or a loop. The message decides the kind, since a 400
// alone can mean pending, slow down, expired or failed.
TEST(TwitchAuth, ReadingPollAnswers) {
    using K = TwitchAuth::PollResult::Kind;
    const Date now{500};
    struct Case {
        int status;
        const char* body;
        K kind;
        std::string text;
    };
    // Matching ignores case, and an unknown message is reported in lower case. Where the body
    // offers no message, the status stands in, as in "HTTP 503" for the HTML page. A 200 without
    // an access token is a failure, not a reason to keep polling.
    const Case cases[] = {
        {400, R"({"message":"authorization_pending"})", K::pending, ""},
        {400, R"({"message":"AUTHORIZATION_PENDING"})", K::pending, ""},
        {400, R"({"message":"slow_down"})", K::slowDown, ""},
        {400, R"({"message":"invalid device code"})", K::expired, ""},
        {400, R"({"error":"Bad Request","message":"the code has expired"})", K::expired, ""},
        {403, R"({"message":"access_denied"})", K::denied, ""},
        {400, R"({"message":"Something Else"})", K::failed, "something else"},
        {503, "<html>unavailable</html>", K::failed, "HTTP 503"},
        {400, "{}", K::failed, "HTTP 400"},
        {200, R"({"token_type":"bearer"})", K::failed, "bad token response"},
    };
    for (const auto& c : cases) {
        const auto result = TwitchAuth::interpretPoll(c.status, c.body, now);
        EXPECT_EQ(result.kind, c.kind) << c.body;
        EXPECT_EQ(result.text, c.text) << c.body;
    }
    const auto token = TwitchAuth::interpretPoll(200, R"({"access_token":"a"})", now);
    ASSERT_EQ(token.kind, K::token);
    // No lifetime is given, so 3600 seconds are assumed and the expiry is 500 + 3600 = 4100. The
    // type likewise falls back to Bearer.
    EXPECT_EQ(*token.token, (OAuthToken{"a", std::nullopt, Date{4100}, {}, "Bearer", {}, {}}));
}

TEST(TwitchAuth, DeviceGrantDefaultsAndStoredForm) {
    const auto grant = DeviceCodeGrant::decode(
        R"({"device_code":"d","user_code":"U","verification_uri":"https://x/activate"})", Date{7});
    ASSERT_TRUE(grant);
    // The lifetime of 1800 seconds and the interval of 5 are defaults, as the text gives neither;
    // the issue time is the argument.
    EXPECT_EQ(*grant, (DeviceCodeGrant{"d", "U", "https://x/activate", 1800, 5, Date{7}}));
    // The stored form carries its own issue time of 7, which wins over the 99 passed in. Otherwise
    // reloading a grant would extend its life.
    EXPECT_EQ(DeviceCodeGrant::decode(grant->encoded(), Date{99}), grant);
    EXPECT_FALSE(DeviceCodeGrant::decode(R"({"device_code":"d","user_code":"U"})", Date{}));
}

/// A fake Twitch identity service, polled on a virtual clock: each sleep moves the clock on at once.
class TwitchAuthIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClientOptions options;
        // The pin has to come from this very server instance, the one the test will talk to.
        options.loopbackPinDER = Bytes(server.certificateDER());
        http.session = std::make_shared<HttpClient>(options);
        config = {"client-77", TwitchAuthConfig::defaultScopes(), TwitchServices::at(server.baseURL())};
    }

    // Runs the production polling loop on the fixture's clock. Both lambdas reach the clock
    // through the fixture, so the loop sees the advanced time as soon as it asks again.
    std::expected<OAuthToken, OAuthError> poll(const DeviceCodeGrant& grant) {
        return TwitchAuth::pollForToken(
            config, grant, http, [this] { return clock; },
            [this](std::chrono::seconds d) -> std::expected<void, OAuthError> {
                sleeps.push_back(d.count());
                // Without this step time would stand still for the loop, and a grant could not run
                // out however often it slept.
                clock = clock.addingTimeInterval(static_cast<double>(d.count()));
                return {};
            });
    }

    FakePlatformServer server;
    HTTPClient http;
    TwitchAuthConfig config;
    Date clock{1000};
    // Seconds of each sleep, in order. Nothing clears the list between polls, so a test that polls
    // repeatedly finds them all here.
    std::vector<long long> sleeps;
};

TEST_F(TwitchAuthIntegration, SignsInWithADeviceCode) {
    server.route(
        "POST", "/oauth2/device",
        FakeResponse::json(
            200,
            R"({"device_code":"dev-1","user_code":"ABCD-EFGH","verification_uri":"https://www.twitch.tv/activate","expires_in":1800,"interval":5,"issuedAt":1})"));
    // One answer for each of the five polls; the two slow_down answers in a row show that their
    // effect adds up.
    server.routeSequence("POST", "/oauth2/token",
                         {pending(), FakeResponse::json(400, R"({"status":400,"message":"slow_down"})"),
                          FakeResponse::json(400, R"({"status":400,"message":"slow_down"})"), pending(),
                          FakeResponse::json(200, approved)});
    server.route(
        "GET", "/oauth2/validate",
        FakeResponse::json(
            200,
            R"({"client_id":"client-77","login":"streamer","user_id":"1234","scopes":["user:read:chat"],"expires_in":14000})"));

    auto grant = TwitchAuth::requestDeviceCode(config, http, clock);
    ASSERT_TRUE(grant) << grant.error().message();
    EXPECT_EQ(grant->issuedAt, clock); // whatever the answer said
    EXPECT_EQ(grant->userCode, "ABCD-EFGH");

    auto token = poll(*grant);
    ASSERT_TRUE(token) << token.error().message();
    // The loop sleeps before each poll, the first included. Pending leaves the interval at 5, each
    // slow_down adds 5 (to 10, then 15), and the later pending keeps it at 15.
    EXPECT_EQ(sleeps, (std::vector<long long>{5, 5, 10, 15, 15}));
    EXPECT_EQ(token->accessToken, "tw-access");
    // The sleeps add up to 50, so the clock stands at 1050 and the expiry is 1050 + 14400 = 15450,
    // counted from the token's arrival and not from the grant.
    EXPECT_EQ(token->expiresAt, clock.addingTimeInterval(14400));

    auto who = TwitchAuth::validate(config, token->accessToken, http);
    ASSERT_TRUE(who);
    EXPECT_EQ(who->login, "streamer");
    EXPECT_EQ(who->userID, "1234");

    const auto device = server.requests("POST", "/oauth2/device");
    ASSERT_EQ(device.size(), 1u);
    // The scopes travel as one value separated by spaces, with the space encoded as %20 and the
    // colon as %3A.
    EXPECT_EQ(device[0].body,
              "client_id=client-77&scopes=channel%3Aread%3Astream_key%20channel%3Amanage%3Abroadcast"
              "%20user%3Aread%3Achat");
    const auto polls = server.requests("POST", "/oauth2/token");
    ASSERT_EQ(polls.size(), 5u);
    EXPECT_EQ(polls[0].body,
              "client_id=client-77&scopes=channel%3Aread%3Astream_key%20channel%3Amanage%3Abroadcast"
              "%20user%3Aread%3Achat&device_code=dev-1"
              "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
    const auto validation = server.requests("GET", "/oauth2/validate");
    ASSERT_EQ(validation.size(), 1u);
    // Validation names the OAuth scheme here, not Bearer.
    EXPECT_EQ(validation[0].header("Authorization"), "OAuth tw-access");
    EXPECT_EQ(validation[0].header("Client-Id"), "");
}

TEST_F(TwitchAuthIntegration, PollEndings) {
    struct Case {
        const char* name;
        std::vector<FakeResponse> answers;
        OAuthError error;
    };
    const Case cases[] = {
        {"denied",
         {pending(), FakeResponse::json(400, R"({"message":"authorization_denied"})")},
         OAuthError::of(OAuthError::Kind::accessDenied)},
        {"invalid device code",
         {FakeResponse::json(400, R"({"status":400,"message":"invalid device code"})")},
         OAuthError::of(OAuthError::Kind::expired)},
        {"html", {FakeResponse::html(503, "<html>down</html>")}, OAuthError::http(503, "HTTP 503")},
        {"other text",
         {FakeResponse::json(400, R"({"message":"Weird Thing"})")},
         OAuthError::http(400, "weird thing")},
        {"no token",
         {FakeResponse::json(200, R"({"refresh_token":"r"})")},
         OAuthError::http(200, "bad token response")},
    };
    for (const auto& c : cases) {
        server.routeSequence("POST", "/oauth2/token", c.answers);
        // Issued at the current clock, because the sleeps of earlier cases have already moved it
        // on.
        auto token = poll(DeviceCodeGrant{"dev", "U", "https://x", 1800, 0, clock});
        ASSERT_FALSE(token) << c.name;
        // A failed poll keeps its status next to the text, so even a 200 without a token ends as
        // an HTTP error.
        EXPECT_EQ(token.error(), c.error) << c.name;
    }
    EXPECT_EQ(sleeps.front(), 1); // an interval of 0 polls every second
}

TEST_F(TwitchAuthIntegration, AnExpiredGrantSendsNothingAndCancelStopsInTheSleep) {
    // Issued at 940 with 60 seconds to live, the grant ends exactly at the clock's 1000, and that
    // instant already counts as expired.
    auto token = poll(DeviceCodeGrant{"dev", "U", "https://x", 60, 5, clock.addingTimeInterval(-60)});
    EXPECT_EQ(token.error(), OAuthError::of(OAuthError::Kind::expired));
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(server.requests().empty());

    server.route("POST", "/oauth2/token", pending());
    // Real time and a long interval are needed here, as the fixture's sleep returns at once and
    // would leave nothing to cancel.
    const auto grant = DeviceCodeGrant{"dev", "U", "https://x", 1800, 60, Date::now()};
    // Cancelled only once the poller sleeps in its first interval: a token raised earlier is seen before it.
    std::promise<pid_t> sleeper;
    // The thread borrows the grant and the promise by reference. Both are declared before the
    // future, whose destructor waits for the thread, so they outlive it.
    auto polling = std::async(std::launch::async, [&] {
        sleeper.set_value(currentThreadID());
        return TwitchAuth::pollForToken(
            config, grant, http, [] { return Date::now(); }, TwitchAuth::cancellableSleep(http));
    });
    EXPECT_TRUE(waitUntilBlockedIn(sleeper.get_future().get(), futexCalls()));
    http.cancel.cancel();
    // Far shorter than the interval: only the cancel ends the sleep in time.
    ASSERT_EQ(polling.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto cancelled = polling.get();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation());
    // The first sleep comes before the first poll, so a cancel during it leaves the server without
    // a request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TwitchAuthIntegration, RefreshValidateAndRevoke) {
    const OAuthToken token{"acc", "ref", Date{}, {"user:read:chat"}, "bearer", "1234", "streamer"};
    server.route("POST", "/oauth2/token", FakeResponse::json(200, R"({"access_token":"acc2"})"));
    auto refreshed = TwitchAuth::refresh(config, token, http, Date{10});
    ASSERT_TRUE(refreshed);
    // The answer holds just a new access token, so the refresh token, scopes, user ID and login
    // are carried over from the old one. The expiry is 10 + 3600 = 3610.
    EXPECT_EQ(*refreshed,
              (OAuthToken{"acc2", "ref", Date{3610}, {"user:read:chat"}, "Bearer", "1234", "streamer"}));
    EXPECT_EQ(server.requests("POST", "/oauth2/token")[0].body,
              "client_id=client-77&grant_type=refresh_token&refresh_token=ref");

    server.route("POST", "/oauth2/token", FakeResponse::json(400, R"({"error":"e","message":"m"})"));
    EXPECT_EQ(TwitchAuth::refresh(config, token, http, Date{}).error(), OAuthError::refreshFailed("e: m"));
    server.route("POST", "/oauth2/token", FakeResponse::html(200, "<html/>"));
    // A 200 does not make the refresh succeed when its body can't be read.
    EXPECT_EQ(TwitchAuth::refresh(config, token, http, Date{}).error(),
              OAuthError::refreshFailed("HTTP 200"));
    auto bare = token;
    bare.refreshToken.reset();
    const auto sent = server.requests().size();
    // Without a refresh token the call fails locally, which the unchanged request count confirms.
    EXPECT_EQ(TwitchAuth::refresh(config, bare, http, Date{}).error(),
              OAuthError::refreshFailed("no refresh token"));
    EXPECT_EQ(server.requests().size(), sent);

    // A 204 is a success status, yet validation treats it as an invalid token just like a 401.
    for (int status : {401, 204}) {
        server.route("GET", "/oauth2/validate", FakeResponse::json(status, "{}"));
        EXPECT_EQ(TwitchAuth::validate(config, "acc", http).error().message(),
                  "Your sign-in expired (token invalid (HTTP " + std::to_string(status) +
                      ")). Sign in again.");
    }

    TwitchAuth::revoke(config, token, http);
    // It is the access token that gets revoked, not the refresh token.
    EXPECT_EQ(server.requests("POST", "/oauth2/revoke").back().body, "client_id=client-77&token=acc");
    server.stop();
    TwitchAuth::revoke(config, token, http); // without the service, still returns
}

TEST_F(TwitchAuthIntegration, DeviceCodeRefusedOrUnreadable) {
    server.route("POST", "/oauth2/device",
                 FakeResponse::json(400, R"({"status":400,"message":"invalid client"})"));
    // A refusal keeps the status and message, whereas a 200 that lacks required fields is reported
    // as an invalid response.
    EXPECT_EQ(TwitchAuth::requestDeviceCode(config, http, clock).error(),
              OAuthError::http(400, "invalid client"));
    server.route("POST", "/oauth2/device", FakeResponse::json(200, R"({"device_code":"d"})"));
    EXPECT_EQ(TwitchAuth::requestDeviceCode(config, http, clock).error(),
              OAuthError::of(OAuthError::Kind::invalidResponse));
}
