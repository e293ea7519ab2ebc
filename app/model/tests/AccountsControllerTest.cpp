/*
 * Tests sign-in, sign-out, key fetching and live chat of the accounts controller through a real
 * model. Requests run on real threads against a fake platform server, while their results arrive
 * on a virtual main queue that moves only when a test runs it. That is why nearly every step goes
 * through until() or await(), which drain the queue until a condition holds. Tests set routes,
 * client IDs and stored tokens before the step that reads them. The first test uses no fake
 * server, as it covers a build without client IDs.
 */
#include "ModelTestSupport.h"

#include "app/model/AccountsController.h"

#include "VavirAzozuzOda/services/AccountKeyID.h"
#include "VavirAzozuzOda/services/YouTubeError.h"
#include "platform/log/LogSink.h"
#include "platform/tests/DispatchTestSupport.h"
#include "tests/support/FakeAccountsPlatform.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

/// Runs the model's queue until `done` holds, for work on real threads; `limit` at most.
template <typename F>
bool until(VirtualMainQueue& queue, F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The limit is measured on the real steady clock, because the awaited work happens on real
    // threads.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        queue.runUntilIdle();
        if (done()) return true;
        // Gives the worker threads time to post their results before the queue is drained again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last drain and check, so that a result posted during the final sleep still counts.
    queue.runUntilIdle();
    return done();
}

/// Starts an operation and waits for its outcome.
template <typename T, typename Start> AccountsResult<T> await(VirtualMainQueue& queue, Start start) {
    // Empty until the callback has run, which lets the wait tell "not answered yet" from an answer
    // that is a failure. A timeout comes back as a failure of its own, so the calling test reports
    // "no outcome" instead of hanging.
    std::optional<AccountsResult<T>> outcome;
    start([&](AccountsResult<T> result) { outcome = std::move(result); });
    if (!until(queue, [&] { return outcome.has_value(); }))
        return std::unexpected(AccountsFailure{"no outcome", false});
    return std::move(*outcome);
}

// Builds a token as an earlier run would have left it in the keyring. A negative `expiresIn` gives
// one that has already run out: -60 puts its expiry a minute in the past.
OAuthToken storedToken(std::optional<std::string> name, std::optional<std::string> accountID,
                       double expiresIn) {
    OAuthToken token;
    token.accessToken = "stored-access";
    token.refreshToken = "stored-refresh";
    token.expiresAt = Date::now().addingTimeInterval(expiresIn);
    token.accountID = std::move(accountID);
    token.accountName = std::move(name);
    return token;
}

// Flattens each message to "id author: text", so one comparison checks content and order together.
std::vector<std::string> chatLines(const ChatFeed& feed) {
    std::vector<std::string> lines;
    for (const auto& m : feed.messages())
        lines.push_back(m.id + " " + m.author + ": " + m.text);
    return lines;
}

} // namespace

TEST(AccountsControllerTest, WithoutClientIDsEveryOperationIsRefusedAndChatOnlyClears) {
    ModelFixture f;
    f.accounts.clientIDs = PlatformClientIDs();
    std::vector<std::string> logged;
    // Capture is on only while the model starts, so the expected list holds just the start-up
    // lines. Lines of other categories are ignored, and any level other than debug is labelled
    // "info".
    setLogCaptureForTesting([&](const LogRecord& r) {
        if (r.category == "accounts")
            logged.push_back((r.level == LogLevel::Debug ? "debug " : "info ") + std::string(r.message));
    });
    AppModel& model = f.start();
    setLogCaptureForTesting({});
    // Above debug level the log says what a user can do; the bundle keys stay at debug level.
    const std::vector<std::string> expected{
        "info YouTube sign-in is not available in this build. Paste the stream key into the destination "
        "instead.",
        "debug " + PlatformClientIDs::setupLogLine("YouTube", PlatformClientIDs::youtubeKey),
        "info Twitch sign-in is not available in this build. Paste the stream key into the destination "
        "instead.",
        "debug " + PlatformClientIDs::setupLogLine("Twitch", PlatformClientIDs::twitchKey)};
    EXPECT_EQ(logged, expected);
    AccountsController& accounts = model.accounts();
    // Leaves a message and a status in the feed, so that the empty feed checked after startChat()
    // shows a real clearing and not a feed that was empty all along.
    accounts.chat()->hub()->ingest(
        {ChatMessage{"tw:old", ChatPlatform::twitch, "a", "left over", Date{1}, {}}});
    accounts.chat()->setStatus(ChatPlatform::twitch, "connected");
    f.queue.runUntilIdle();

    const auto youTube = OAuthError::notConfigured("YouTube").message();
    const auto twitch = OAuthError::notConfigured("Twitch").message();
    const auto a = accounts.actions();
    EXPECT_EQ(await<std::string>(f.queue, a.youTubeSignIn).error().message, youTube);
    EXPECT_EQ(await<std::string>(f.queue, a.youTubeCreateBroadcast).error().message, youTube);
    EXPECT_EQ(await<DeviceCodeGrant>(f.queue, a.twitchStart).error().message, twitch);
    // twitchWait takes a grant as well as the callback, so a lambda fits it to the single-argument
    // form await() expects. An empty grant will do, since the refusal is expected whatever it
    // holds.
    EXPECT_EQ(await<std::string>(f.queue, [&](auto done) { return a.twitchWait(DeviceCodeGrant{}, done); })
                  .error()
                  .message,
              twitch);
    EXPECT_EQ(await<std::string>(f.queue, a.twitchFillKey).error().message, twitch);
    // Signing out with nobody signed in must be harmless: the checks below expect no job left
    // running and no destination added.
    a.youTubeSignOut();
    a.twitchSignOut();
    accounts.startChat();
    f.queue.runUntilIdle();
    EXPECT_TRUE(accounts.chat()->messages().empty());
    EXPECT_TRUE(accounts.chat()->status().empty());
    EXPECT_EQ(accounts.runningJobs(), 0u);
    EXPECT_TRUE(model.destinations().empty());
}

/// A real model on a fresh folder whose accounts talk to the fake platform server.
class AccountsControllerIntegration : public ::testing::Test {
protected:
    // Points both platforms at the fake server and gives the HTTP client that server's certificate
    // to pin. The opener stands in for the browser: it lets the fake follow the sign-in address
    // and reports success. All of this has to be in place before a test calls f.start().
    void SetUp() override {
        f.accounts.clientIDs = PlatformClientIDs("yt-client.apps.googleusercontent.com", "twitch-client");
        f.accounts.google = GoogleServices::at(fake.server.baseURL());
        f.accounts.twitch = TwitchServices::at(fake.server.baseURL());
        HttpClientOptions options;
        options.loopbackPinDER = Bytes(fake.server.certificateDER());
        f.accounts.session = std::make_shared<HttpClient>(options);
        f.accounts.opener = [this](const std::string& url) -> std::expected<void, WebAuthError> {
            fake.followSignIn(url);
            return {};
        };
    }
    AccountsController& accounts() { return f.model->accounts(); }
    template <typename F> bool until(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // The leading :: is needed, because the plain name would find this member instead of the
        // free function.
        return ::until(f.queue, done, limit);
    }
    /// Both platforms signed in from stored tokens, as after an earlier run.
    void startSignedIn(double twitchExpiresIn = 3600) {
        // The tokens go into the keyring before f.start(), so the model finds them as it comes up.
        f.keys->setKey(storedToken("Studio Channel", std::nullopt, 3600).encoded(),
                       AccountKeyID::token(PlatformAccount::youtube, "current"));
        f.keys->setKey(storedToken("streamer", "1234", twitchExpiresIn).encoded(),
                       AccountKeyID::token(PlatformAccount::twitch, "current"));
        f.start();
        // ASSERT_TRUE returns from the function it stands in, so this helper has to return void. A
        // failure here ends the helper only, and the calling test carries on.
        ASSERT_TRUE(until([&] { return accounts().youTubeAccount() && accounts().twitchAccount(); }));
    }

    FakeAccountsPlatform fake; // outlives the model, whose shutdown joins the requests in flight
    ModelFixture f;
};

TEST_F(AccountsControllerIntegration, YouTubeSignsInPreparesABroadcastAndSignsOut) {
    AppModel& model = f.start();
    int changes = 0;
    // Added after the start, so the count covers only what follows; the sign-in as a whole must
    // notify once, not once per step.
    accounts().addObserver([&] { ++changes; });
    model.addDestination(Platform::youtubeVertical);

    auto name = await<std::string>(f.queue, accounts().actions().youTubeSignIn);
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, "Studio Channel");
    EXPECT_EQ(accounts().youTubeAccount(), "Studio Channel");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(fake.opened().size(), 1u);
    // Reads the keyring itself, not the controller, to prove that the channel name was saved along
    // with the token for a later run.
    auto stored = OAuthToken::decode(*f.keys->key(AccountKeyID::token(PlatformAccount::youtube, "current")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accountName, "Studio Channel");

    // The vertical destination does not count: a YouTube one is added, filled and switched on.
    auto made = await<std::string>(f.queue, accounts().actions().youTubeCreateBroadcast);
    ASSERT_TRUE(made) << made.error().message;
    const std::string title = "Live: " + model.collection().activeScene()->name;
    ASSERT_EQ(model.destinations().size(), 2u);
    // A copy: the refusal below replaces the model's list, which would leave a reference dangling.
    const Destination filled = model.destinations()[1];
    EXPECT_EQ(*made, "Unlisted broadcast \"" + title + "\" created; its key is in " + filled.name +
                         ". It starts when you go live.");
    EXPECT_EQ(filled.platform, Platform::youtube);
    EXPECT_EQ(filled.serverURL, fake.youTubeIngest);
    EXPECT_TRUE(filled.enabled);
    EXPECT_EQ(f.keys->key(filled.id), FakeAccountsPlatform::youTubeStreamKey);
    // The privacy setting is visible only in the request, so the body sent to the server is
    // searched for it.
    EXPECT_NE(fake.server.requests("POST", "/youtube/v3/liveBroadcasts")[0].body.find("\"unlisted\""),
              std::string::npos);

    // A refused preparation writes nothing.
    fake.server.route(
        "POST", "/youtube/v3/liveStreams",
        FakeResponse::json(403, R"({"error":{"message":"q","errors":[{"reason":"quotaExceeded"}]}})"));
    // Empties the key first, so a write would show: had the refused preparation stored a key, the
    // lookup below would find it.
    model.setStreamKey("", filled.id);
    auto refused = await<std::string>(f.queue, accounts().actions().youTubeCreateBroadcast);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, YouTubeError::of(YouTubeError::Kind::quotaExceeded).message());
    // A refusal by the platform must not look like the user calling the operation off.
    EXPECT_FALSE(refused.error().cancelled);
    EXPECT_EQ(model.destinations().size(), 2u);
    EXPECT_FALSE(f.keys->key(filled.id));

    // Signed out at once; the revocation and the keyring follow in the background.
    accounts().youTubeSignOut();
    EXPECT_FALSE(accounts().youTubeAccount());
    EXPECT_TRUE(until([&] {
        return fake.server.count("POST", "/revoke") == 1 &&
               !f.keys->key(AccountKeyID::token(PlatformAccount::youtube, "current"));
    }));

    // A channel that cannot be read leaves the sign-in standing under the fallback name.
    fake.server.route("GET", "/youtube/v3/channels", FakeResponse::json(500, "{}"));
    // Comparing the result with plain text holds only for a success, so this checks the outcome
    // and the name at once.
    EXPECT_EQ(await<std::string>(f.queue, accounts().actions().youTubeSignIn), "YouTube account");
}

TEST_F(AccountsControllerIntegration, TwitchSignsInWithTheCodeAndFetchesTheKeyWithoutIngests) {
    AppModel& model = f.start();
    auto grant = await<DeviceCodeGrant>(f.queue, accounts().actions().twitchStart);
    ASSERT_TRUE(grant) << grant.error().message;
    EXPECT_EQ(grant->userCode, FakeAccountsPlatform::twitchUserCode);

    auto name = await<std::string>(
        f.queue, [&](auto done) { return accounts().actions().twitchWait(*grant, std::move(done)); });
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, "streamer");
    EXPECT_EQ(accounts().twitchAccount(), "streamer");
    // With the fake's answers the wait takes two posts to the token endpoint. Giving up after the
    // first, or polling on after the grant, would change the count.
    EXPECT_EQ(fake.server.count("POST", "/oauth2/token"), 2u);
    auto stored = OAuthToken::decode(*f.keys->key(AccountKeyID::token(PlatformAccount::twitch, "current")));
    ASSERT_TRUE(stored);
    // The account ID must be stored with the token, not just the display name.
    EXPECT_EQ(stored->accountID, "1234");

    // The ingest list answers 503: the new destination keeps the platform's default server.
    auto saved = await<std::string>(f.queue, accounts().actions().twitchFillKey);
    ASSERT_TRUE(saved) << saved.error().message;
    ASSERT_EQ(model.destinations().size(), 1u);
    const Destination& twitch = model.destinations()[0];
    EXPECT_EQ(*saved, "Stream key saved in " + twitch.name + ".");
    // The expected address comes from a fresh destination of the same platform, so the test keeps
    // up if the default server changes.
    EXPECT_EQ(twitch.serverURL, Destination(Uuid::random(), Platform::twitch).serverURL);
    EXPECT_TRUE(twitch.enabled);
    EXPECT_EQ(f.keys->key(twitch.id), FakeAccountsPlatform::twitchStreamKey);
    // Shows that the list really was asked for, and that its failure was neither retried nor
    // allowed to stop the key from being saved.
    EXPECT_EQ(fake.server.count("GET", "/ingests"), 1u);
}

TEST_F(AccountsControllerIntegration, CallingOffTheTwitchWaitEndsItAsACancellation) {
    f.start();
    // Every poll now answers that authorization is pending, so the wait cannot finish by itself
    // and only the cancellation can end it.
    fake.server.route("POST", "/oauth2/token",
                      FakeResponse::json(400, R"({"status":400,"message":"authorization_pending"})"));
    auto grant = await<DeviceCodeGrant>(f.queue, accounts().actions().twitchStart);
    ASSERT_TRUE(grant);
    std::optional<AccountsResult<std::string>> outcome;
    // Called directly instead of through await(), because the test needs the returned token to
    // cancel while the wait is still running.
    CancelToken cancel = accounts().actions().twitchWait(
        *grant, [&](AccountsResult<std::string> r) { outcome = std::move(r); });
    // Cancelling only after a poll has reached the server makes sure a wait in progress is
    // interrupted, not one that has yet to begin.
    ASSERT_TRUE(until([&] { return fake.server.count("POST", "/oauth2/token") >= 1; }));
    cancel.cancel();
    ASSERT_TRUE(until([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    EXPECT_TRUE(outcome->error().cancelled);
    EXPECT_FALSE(accounts().twitchAccount());
    // The outcome alone is not enough: the job behind the wait has to end as well.
    EXPECT_TRUE(until([&] { return accounts().runningJobs() == 0; }));
}

// An account counts as signed in when its name is present, so a token without a name must still
// yield some text. Otherwise the interface could not tell it from a signed-out account.
TEST_F(AccountsControllerIntegration, StoredTokensWithoutANameShowTheFallbacks) {
    f.keys->setKey(storedToken(std::nullopt, std::nullopt, 3600).encoded(),
                   AccountKeyID::token(PlatformAccount::youtube, "current"));
    f.keys->setKey(storedToken(std::nullopt, "1234", 3600).encoded(),
                   AccountKeyID::token(PlatformAccount::twitch, "current"));
    f.start();
    ASSERT_TRUE(until([&] { return accounts().youTubeAccount() && accounts().twitchAccount(); }));
    EXPECT_EQ(accounts().youTubeAccount(), "YouTube account");
    EXPECT_EQ(accounts().twitchAccount(), "Twitch account");
}

TEST_F(AccountsControllerIntegration, ChatMergesBothPlatformsByTimeAndAStopClearsTheStatuses) {
    startSignedIn();
    fake.server.route(
        "GET", "/youtube/v3/liveBroadcasts",
        FakeResponse::json(200, R"({"items":[{"id":"b9","snippet":{"title":"On","liveChatId":"c9"}}]})"));
    // The first page brings one message and the next is empty, so the YouTube side adds exactly
    // one line to the feed.
    fake.server.routeSequence(
        "GET", "/youtube/v3/liveChat/messages",
        {FakeResponse::json(
             200, FakeAccountsPlatform::youTubeChatPage("y1", "Yan", "from youtube", "2026-01-01T10:00:02Z")),
         FakeResponse::json(200, R"({"items":[],"pollingIntervalMillis":200})")});
    ChatFeed& feed = *accounts().chat();
    accounts().startChat();
    // Checked before the queue runs again, so startChat() must set both statuses itself and not
    // leave it to the background work.
    EXPECT_EQ(feed.status().at(ChatPlatform::youtube), "Connecting…");
    EXPECT_EQ(feed.status().at(ChatPlatform::twitch), "Connecting…");

    // The reader is made on the main queue once the hookup has read the token.
    ASSERT_TRUE(until([&] { return fake.server.webSocketCount() == 1; }));
    auto peer = fake.server.nextWebSocket();
    ASSERT_TRUE(peer);
    peer->send(FakeAccountsPlatform::welcome("S1"));
    // Waits for the subscription request as well as the status, so the chat messages are sent only
    // after the reader has subscribed.
    ASSERT_TRUE(until([&] {
        return feed.status().at(ChatPlatform::twitch) == "connected" &&
               fake.server.count("POST", "/helix/eventsub/subscriptions") == 1;
    }));
    // Sent in the wrong order on purpose: t3 is stamped 10:00:03 and t1 10:00:01, with the YouTube
    // message at 10:00:02 between them. Only sorting by timestamp gives t1, y1, t3; order of
    // arrival would put t3 before t1.
    peer->send(FakeAccountsPlatform::twitchChat("t3", "Tia", "late", "2026-01-01T10:00:03Z"));
    peer->send(FakeAccountsPlatform::twitchChat("t1", "Tom", "early", "2026-01-01T10:00:01Z"));
    ASSERT_TRUE(until([&] { return feed.messages().size() == 3; }));
    EXPECT_EQ(chatLines(feed),
              (std::vector<std::string>{"tw:t1 Tom: early", "yt:y1 Yan: from youtube", "tw:t3 Tia: late"}));
    EXPECT_EQ(feed.status().at(ChatPlatform::youtube), "Live");
    // "c9" is the chat ID in the broadcast answer above, so this proves it was carried over into
    // the message request.
    EXPECT_EQ(fake.server.requests("GET", "/youtube/v3/liveChat/messages")[0].queryValue("liveChatId"), "c9");

    // A second start empties the feed and replaces the reader.
    accounts().startChat();
    // The first socket must be closed, not merely abandoned, or two readers would feed the same
    // chat.
    EXPECT_TRUE(peer->waitClosed());
    ASSERT_TRUE(until([&] { return fake.server.webSocketCount() == 2; }));
    auto second = fake.server.nextWebSocket();
    ASSERT_TRUE(second);
    ASSERT_TRUE(until([&] { return feed.messages().empty(); }));

    accounts().stopChat();
    // No queue run comes between the stop and this check, so stopChat() has to clear the statuses
    // before it returns.
    EXPECT_TRUE(feed.status().empty());
    EXPECT_TRUE(second->waitClosed());
    // Nothing late brings a status back: the YouTube task has ended and what it and the closed reader posted
    // has run.
    ASSERT_TRUE(until([&] { return accounts().runningJobs() == 0; }));
    f.queue.runUntilIdle();
    EXPECT_TRUE(feed.status().empty());
}

TEST_F(AccountsControllerIntegration, AStopWhileTheTokenRefreshIsHeldLeavesNoReader) {
    // The stored Twitch token has run out, so the hookup refreshes it first; the fake holds the answer until
    // the chat is stopped.
    startSignedIn(-60);
    // The handler waits on this promise, which lets the test decide when the refresh is answered.
    // A shared future can be copied along with the handler, and more than one request can wait on
    // it.
    std::promise<void> release;
    fake.server.route("POST", "/oauth2/token",
                      [released = release.get_future().share()](const RecordedRequest&) {
                          // Bounded, so the handler answers in the end even without a release. The
                          // 30 seconds exceed the 10 that until() allows, so the answer cannot
                          // slip out while the test is still waiting for the request.
                          released.wait_for(std::chrono::seconds(30));
                          return FakeResponse::json(
                              200, R"({"access_token":"tw-new","refresh_token":"tw-r2","expires_in":14400,)"
                                   R"("token_type":"bearer"})");
                      });
    // Capturing starts after the sign-in, just before the chat does, so the text searched below
    // covers the hookup from its beginning.
    CapturedLog log;
    accounts().startChat();
    // Once the request has reached the server the hookup is in the middle of its refresh, which is
    // the moment the stop has to hit. Stopping sooner could end it before it asked, and releasing
    // before the stop would let a reader start.
    ASSERT_TRUE(until([&] { return fake.server.count("POST", "/oauth2/token") == 1; }));
    accounts().stopChat();
    release.set_value();
    // The refresh comes back after the stop: once the hookup has ended and what it posted has run, still no
    // reader, no link, no status.
    ASSERT_TRUE(until([&] { return accounts().runningJobs() == 0; }));
    f.queue.runUntilIdle();
    EXPECT_EQ(log.text().find("Twitch chat reader started"), std::string::npos);
    EXPECT_EQ(fake.server.webSocketCount(), 0u);
    EXPECT_FALSE(accounts().chat()->status().contains(ChatPlatform::twitch));
}
