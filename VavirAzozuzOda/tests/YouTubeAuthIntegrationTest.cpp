/*
 * Drives sign-in, refresh and revocation against a local fake server, using real HTTP requests and
 * a real loopback redirect. Sign-in calls the opener, whose thread fetches the authorization page
 * and carries the redirect's state and code to the waiting listener; sign-in then posts the code
 * to the token route. The tests judge the outcome by the returned token or error and by the
 * requests the server recorded. The fixture's config, callback and routes are the knobs, and they
 * must be set before the call they are meant to affect.
 */
#include "VavirAzozuzOda/services/PKCE.h"
#include "VavirAzozuzOda/services/QueryItems.h"
#include "VavirAzozuzOda/services/YouTubeAuth.h"

#include "tests/support/FakePlatformServer.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>
#include <future>
#include <mutex>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// The default answer of the token route. It names a single scope, which the sign-in test expects
// back as a one-element list.
const char* tokenAnswer =
    R"({"access_token":"ya29.access","refresh_token":"1//refresh","expires_in":3599,"scope":"https://x/auth/youtube.force-ssl","token_type":"Bearer"})";

} // namespace

/// A fake Google: the authorization page redirects at once to the redirect address with what `callback`
/// makes of the request's state, and the test's "browser" follows that redirect into the listener.
class YouTubeAuthIntegration : public ::testing::Test {
protected:
    // The authorization route reads callback when a request arrives, not when the route is
    // registered, so a test can replace it between sign-ins without registering the route again.
    void SetUp() override {
        server.route("GET", "/o/oauth2/v2/auth", [this](const RecordedRequest& r) {
            return FakeResponse::redirect(r.queryValue("redirect_uri") + "?" +
                                          callback(r.queryValue("state")));
        });
        server.route("POST", "/token", FakeResponse::json(200, tokenAnswer));
        server.route("POST", "/revoke", FakeResponse::json(200, "{}"));
        HttpClientOptions options;
        // The client is given the fake server's own certificate to accept for loopback
        // connections. Sign-in and the simulated browser share this session, so both depend on it.
        options.loopbackPinDER = Bytes(server.certificateDER());
        http.session = std::make_shared<HttpClient>(options);
        config.clientID = "123-abc.apps.googleusercontent.com";
        config.services = GoogleServices::at(server.baseURL());
        config.scopes = {config.services.scopeForceSSL()};
    }
    // Browser threads use the fixture's HTTP session, so they have to finish while the fixture is
    // still whole. They never take browsersLock themselves, so waiting with it held cannot
    // deadlock.
    void TearDown() override {
        std::lock_guard lock(browsersLock);
        for (auto& b : browsers)
            b.wait();
    }

    /// Opens pages the way a browser would, on its own thread: fetch the page, follow its redirect.
    BrowserOpener followingBrowser() {
        // Reports success as soon as the thread is launched, without waiting for the page, so that
        // sign-in can go on to wait for the redirect this thread will deliver.
        return [this](const std::string& url) -> std::expected<void, WebAuthError> {
            opened.push_back(url);
            std::lock_guard lock(browsersLock);
            browsers.push_back(std::async(std::launch::async, [this, url] {
                HttpRequest page;
                page.url = url;
                auto answer = http.session->send(page);
                // Without a 302 the thread just ends and the listener hears nothing from it; the
                // test then sees whatever sign-in makes of the missing callback.
                if (!answer || answer->status != 302) return;
                auto location = boost::urls::parse_absolute_uri(answer->header("Location"));
                if (!location) return;
                // Path and query are passed on still percent-encoded, so the listener gets
                // code=4%2F0Acode exactly as the server sent it and has to do the decoding itself.
                std::string target(location->encoded_path());
                if (location->has_query()) target += "?" + std::string(location->encoded_query());
                plainHttpGet(location->port_number(), target);
            }));
            return {};
        };
    }

    FakePlatformServer server;
    HTTPClient http;
    YouTubeAuthConfig config;
    // The default is a successful callback: it echoes the state unchanged and carries a code that
    // decodes to 4/0Acode, so the slash tests the encoding on both legs.
    std::function<std::string(const std::string& state)> callback = [](const std::string& state) {
        return "state=" + state + "&code=4%2F0Acode";
    };
    std::vector<std::string> opened;
    std::mutex browsersLock;
    std::vector<std::future<void>> browsers;
};

TEST_F(YouTubeAuthIntegration, SignsInThroughTheBrowserAndTheLoopbackRedirect) {
    auto token = YouTubeAuth::signIn(config, http, followingBrowser());
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->accessToken, "ya29.access");
    EXPECT_EQ(token->refreshToken, "1//refresh");
    EXPECT_EQ(token->scopes, std::vector<std::string>{"https://x/auth/youtube.force-ssl"});
    EXPECT_FALSE(token->accountID);

    ASSERT_EQ(opened.size(), 1u);
    const auto items = queryItems(opened[0]);
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.name);
    // Compares the whole list, so an added, missing or reordered parameter fails the test.
    EXPECT_EQ(names,
              (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "state",
                                        "code_challenge", "code_challenge_method", "access_type", "prompt"}));
    const auto redirect = *queryItemValue("redirect_uri", items);
    EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:") && redirect.ends_with("/oauthredirect"))
        << redirect;
    EXPECT_EQ(queryItemValue("scope", items), config.services.scopeForceSSL());

    const auto exchanges = server.requests("POST", "/token");
    ASSERT_EQ(exchanges.size(), 1u);
    const auto& body = exchanges[0].body;
    // The verifier is cut out as everything after the 15 characters of "&code_verifier=". That
    // works because it is the last field when no client secret is configured; a secret would
    // follow it and break the length check.
    const auto verifierAt = body.find("&code_verifier=");
    ASSERT_NE(verifierAt, std::string::npos);
    const auto verifier = body.substr(verifierAt + 15);
    EXPECT_EQ(verifier.size(), 64u);
    // Recomputing the challenge from the verifier sent to the token route ties the two requests
    // together: the browser's page and the exchange must come from the same pair.
    EXPECT_EQ(queryItemValue("code_challenge", items), PKCE::challenge(verifier));
    // An empty field name makes formBody return "=" plus the encoded address, and substr(1) drops
    // that sign. The code must appear as 4%2F0Acode again, neither left decoded nor encoded twice.
    EXPECT_EQ(body.substr(0, verifierAt),
              "grant_type=authorization_code&code=4%2F0Acode&client_id=123-abc.apps.googleusercontent.com"
              "&redirect_uri=" +
                  HTTPClient::formBody({{"", redirect}}).substr(1));
    // Spells out the encoded form literally, so the check above does not rest on formBody alone.
    EXPECT_NE(body.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
    EXPECT_EQ(exchanges[0].header("Accept"), "application/json");
}

// The first recorded body is the code exchange and the second the refresh; in both, the secret is
// the last field. The sign-in test above covers the case without one, where the body ends with the
// verifier.
TEST_F(YouTubeAuthIntegration, SendsTheClientSecretOnlyWhenConfigured) {
    config.clientSecret = "GOCSPX-secret";
    ASSERT_TRUE(YouTubeAuth::signIn(config, http, followingBrowser()));
    OAuthToken token{"a", "r", Date{}, {}, "Bearer", {}, {}};
    ASSERT_TRUE(YouTubeAuth::refresh(config, token, http, Date{}));
    const auto bodies = server.requests("POST", "/token");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(bodies[0].body.ends_with("&client_secret=GOCSPX-secret"));
    EXPECT_EQ(bodies[1].body,
              "grant_type=refresh_token&refresh_token=r&client_id=123-abc.apps.googleusercontent.com"
              "&client_secret=GOCSPX-secret");
}

TEST_F(YouTubeAuthIntegration, RefusedOrBrokenCallbacksExchangeNothing) {
    struct Case {
        std::function<std::string(const std::string&)> callback;
        OAuthError error;
    };
    // The cases also fix precedence. An error wins over a code that comes with it, and is reported
    // even when the state is missing. Access denial has its own kind, while other error names are
    // kept under HTTP 400. Without an error, a missing state is a mismatch, and an empty code with
    // the right state is an invalid response.
    const Case cases[] = {
        {[](const std::string& s) { return "error=access_denied&code=x&state=" + s; },
         OAuthError::of(OAuthError::Kind::accessDenied)},
        {[](const std::string&) { return std::string("error=invalid_scope"); },
         OAuthError::http(400, "invalid_scope")},
        {[](const std::string& s) {
             // Swapping the case of each letter keeps length and spelling, so only a
             // case-sensitive comparison rejects this state.
             std::string other = s;
             for (auto& c : other)
                 c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                                   : std::toupper(c));
             return "code=x&state=" + other;
         },
         OAuthError::of(OAuthError::Kind::stateMismatch)},
        {[](const std::string& s) { return "code=&state=" + s; },
         OAuthError::of(OAuthError::Kind::invalidResponse)},
        {[](const std::string&) { return std::string("code=x"); },
         OAuthError::of(OAuthError::Kind::stateMismatch)},
    };
    for (const auto& c : cases) {
        callback = c.callback;
        auto token = YouTubeAuth::signIn(config, http, followingBrowser());
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error(), c.error) << token.error().message();
    }
    EXPECT_EQ(OAuthError::http(400, "invalid_scope").message(), "Sign-in failed (HTTP 400): invalid_scope");
    // Checked after the loop, so it covers all the cases: none of them may reach the token route.
    EXPECT_EQ(server.count("POST", "/token"), 0u);
}

TEST_F(YouTubeAuthIntegration, CancelAndTimeLimitEndTheSignInAsCancelled) {
    // Claims the page was opened but never visits it, so no callback comes and only the time limit
    // or a cancellation can end the wait.
    const BrowserOpener idle = [](const std::string&) -> std::expected<void, WebAuthError> { return {}; };
    auto timedOut = YouTubeAuth::signIn(config, http, idle, std::chrono::milliseconds(300));
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), OAuthError::of(OAuthError::Kind::cancelled));

    // Cancelled only once the sign-in sleeps waiting for the browser's answer: a token raised earlier is
    // seen before the wait.
    std::promise<pid_t> waiter;
    auto cancelled = std::async(std::launch::async, [&] {
        waiter.set_value(currentThreadID());
        return YouTubeAuth::signIn(config, http, idle);
    });
    // An expectation rather than an assertion, so the cancel below still runs if this fails.
    // Returning here would leave the destructor of the std::async future waiting for a sign-in
    // that nobody had cancelled.
    EXPECT_TRUE(waitUntilBlockedIn(waiter.get_future().get(), pollCalls()));
    http.cancel.cancel();
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(cancelled.get().error().message(), "Sign-in was cancelled.");
}

// A plain http accounts address must be turned down before the opener is called, which the flag
// proves; the error alone would not show whether a browser had been started.
TEST_F(YouTubeAuthIntegration, OnlyHttpsPagesReachTheBrowser) {
    config.services.accountsBase = "http://127.0.0.1:1";
    bool called = false;
    auto token =
        YouTubeAuth::signIn(config, http, [&](const std::string&) -> std::expected<void, WebAuthError> {
            called = true;
            return {};
        });
    ASSERT_FALSE(token);
    EXPECT_FALSE(called);
    EXPECT_EQ(token.error(), OAuthError::of(OAuthError::Kind::invalidResponse));
}

TEST_F(YouTubeAuthIntegration, RefreshFailuresAndCarriedOverFields) {
    const OAuthToken token{"old-access", "old-refresh", Date{}, {"scope-a"}, "Bearer", "acct", "Name"};
    struct Case {
        FakeResponse answer;
        OAuthError error;
        std::string shown;
    };
    // A 400 or 401 means the sign-in has expired, described by the JSON error name or, when the
    // body is not JSON, by the status. A 500 stays an ordinary HTTP error, so a server fault does
    // not tell the user to sign in again.
    const Case cases[] = {
        {FakeResponse::json(400, R"({"error":"invalid_grant"})"), OAuthError::refreshFailed("invalid_grant"),
         "Your sign-in expired (invalid_grant). Sign in again."},
        {FakeResponse::html(401, "<html>nope</html>"), OAuthError::refreshFailed("HTTP 401"),
         "Your sign-in expired (HTTP 401). Sign in again."},
        {FakeResponse::json(500, R"({"error":"backend"})"), OAuthError::http(500, "backend"),
         "Sign-in failed (HTTP 500): backend"},
    };
    for (const auto& c : cases) {
        server.route("POST", "/token", c.answer);
        auto refreshed = YouTubeAuth::refresh(config, token, http, Date{});
        ASSERT_FALSE(refreshed);
        EXPECT_EQ(refreshed.error(), c.error);
        EXPECT_EQ(refreshed.error().message(), c.shown);
    }
    // This answer leaves out the refresh token, scope and token type, so those must carry over
    // from the old token along with the account fields. The expiry counts from the time passed in:
    // 100 + 60 = 160.
    server.route("POST", "/token",
                 FakeResponse::json(200, R"({"access_token":"new-access","expires_in":60})"));
    auto refreshed = YouTubeAuth::refresh(config, token, http, Date{100});
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(*refreshed,
              (OAuthToken{"new-access", "old-refresh", Date{160}, {"scope-a"}, "Bearer", "acct", "Name"}));

    // Earlier refreshes are already in the server's record, so the count is taken first and must
    // stay the same: a token without a refresh token fails before any request is sent.
    const auto sent = server.count("POST", "/token");
    auto withoutRefresh = token;
    withoutRefresh.refreshToken.reset();
    EXPECT_EQ(YouTubeAuth::refresh(config, withoutRefresh, http, Date{}).error(),
              OAuthError::refreshFailed("no refresh token"));
    EXPECT_EQ(server.count("POST", "/token"), sent);
}

// The refresh token is preferred, and the access token is sent only when there is none. Both calls
// must be recorded before the server stops, since the last one has nothing to reach.
TEST_F(YouTubeAuthIntegration, RevokeSendsTheRefreshTokenAndIgnoresAnAbsentServer) {
    OAuthToken token{"acc", "ref", Date{}, {}, "Bearer", {}, {}};
    YouTubeAuth::revoke(config, token, http);
    token.refreshToken.reset();
    YouTubeAuth::revoke(config, token, http);
    const auto revokes = server.requests("POST", "/revoke");
    ASSERT_EQ(revokes.size(), 2u);
    EXPECT_EQ(revokes[0].body, "token=ref");
    EXPECT_EQ(revokes[1].body, "token=acc");
    server.stop();
    YouTubeAuth::revoke(config, token, http); // returns normally
}

TEST(YouTubeAuth, ReversedClientIdentifier) {
    // Empty labels are dropped as the order is reversed: ".a..b." holds only a and b, giving
    // "b.a". An empty identifier stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.c", "c.b.a"}, {".a..b.", "b.a"}, {"single", "single"}, {"", ""}};
    for (auto [id, reversed] : cases)
        EXPECT_EQ(YouTubeAuth::reversedClientID(id), reversed) << id;
}
