#include "VavirAzozuzOda/services/TwitchClient.h"
#include "VavirAzozuzOda/services/TwitchEventSubChat.h"
#include "platform/dispatch/VirtualMainQueue.h"

#include "tests/support/FakePlatformServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

std::string welcome(const std::string& session, int keepalive = 10) {
    return R"({"metadata":{"message_type":"session_welcome"},"payload":{"session":{"id":")" + session +
           R"(","keepalive_timeout_seconds":)" + std::to_string(keepalive) + "}}}";
}

std::string chat(const std::string& id, const std::string& text) {
    return R"({"metadata":{"message_type":"notification","subscription_type":"channel.chat.message","message_timestamp":"2024-01-01T00:00:00Z"},)"
           R"("payload":{"event":{"message_id":")" +
           id + R"(","chatter_user_name":"Ann","message":{"text":")" + text + R"("}}}})";
}

std::string reconnect(const std::string& url) {
    return R"({"metadata":{"message_type":"session_reconnect"},"payload":{"session":{"reconnect_url":")" +
           url + R"("}}})";
}

/// The reader's queue, counting what reaches it from any thread: once the reader has stopped, its owner may
/// destroy the queue, so nothing may arrive after.
class CountingQueue final : public MainQueue {
public:
    explicit CountingQueue(MainQueue& inner) : inner_(inner) {}
    void post(Task task) override {
        ++posts_;
        inner_.post(std::move(task));
    }
    CancelHandle postAfter(std::chrono::nanoseconds delay, Task task) override {
        ++posts_;
        return inner_.postAfter(delay, std::move(task));
    }
    TimePoint now() const override { return inner_.now(); }
    Date wallNow() const override { return inner_.wallNow(); }
    int posts() const { return posts_; }

private:
    MainQueue& inner_;
    std::atomic<int> posts_ = 0;
};

} // namespace

/// The reader against the fake server's WebSocket side, its timers on a virtual queue.
class TwitchEventSubChatIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        server.acceptWebSockets("/ws");
        server.route("POST", "/helix/eventsub/subscriptions", FakeResponse::json(202, "{}"));
        HttpClientOptions options;
        options.loopbackPinDER = Bytes(server.certificateDER());
        HTTPClient http;
        http.session = std::make_shared<HttpClient>(options);
        auto api = std::make_shared<TwitchClient>("cid", TokenSource::fixed("tok"), http,
                                                  TwitchServices::at(server.baseURL()));
        apiInUse = api;
        const Bytes pin(server.certificateDER());
        reader = TwitchEventSubChat::make(chatSubscriber(api, "42", "43"), server.webSocketBaseURL() + "/ws",
                                          watched, [pin](const std::string& url, MainQueue& owner) {
                                              WebSocketOptions o;
                                              o.url = url;
                                              o.loopbackPinDER = pin;
                                              return makeWebSocketConnection(o, owner);
                                          });
        reader->start([this](ChatMessage m) { messages.push_back(m.id + "=" + m.text); },
                      [this](std::string s) { statuses.push_back(std::move(s)); });
    }
    void TearDown() override {
        if (reader) reader->stop();
        queue.runUntilIdle();
    }

    /// Runs the queue until `done` holds, for real network events; five seconds at most.
    template <typename F> bool until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            queue.runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    /// A welcomed link, subscription requested.
    std::shared_ptr<FakeWebSocketPeer> welcomed(const std::string& session) {
        queue.runUntilIdle();
        auto peer = server.nextWebSocket();
        if (!peer) return nullptr;
        peer->send(welcome(session));
        until([&] { return !statuses.empty() && statuses.back() == "connected"; });
        return peer;
    }
    std::size_t subscriptions() const { return server.count("POST", "/helix/eventsub/subscriptions"); }

    FakePlatformServer server;
    VirtualMainQueue queue;
    CountingQueue watched{queue};
    std::shared_ptr<TwitchEventSubChat> reader;
    /// Held by the reader and by each subscription call running on a worker.
    std::weak_ptr<const TwitchClient> apiInUse;
    std::vector<std::string> messages;
    std::vector<std::string> statuses;
};

TEST_F(TwitchEventSubChatIntegration, WelcomeSubscribesOnceAndChatArrives) {
    auto peer = welcomed("S1");
    ASSERT_TRUE(peer);
    ASSERT_TRUE(until([&] { return subscriptions() == 1; }));
    const auto body = server.requests("POST", "/helix/eventsub/subscriptions")[0].body;
    EXPECT_NE(body.find(R"("session_id":"S1")"), std::string::npos);
    peer->send(welcome("S1"));
    peer->sendBinary("\xC3\x28 not text");
    peer->send(chat("m1", "hello"));
    peer->sendBinary(chat("m2", "binary but text"));
    peer->send(R"({"metadata":{"message_type":"revocation"},"payload":{}})");
    ASSERT_TRUE(until([&] { return messages.size() == 2 && statuses.back() == "revoked ?: ?"; }));
    EXPECT_EQ(messages, (std::vector<std::string>{"tw:m1=hello", "tw:m2=binary but text"}));
    EXPECT_EQ(statuses, (std::vector<std::string>{"connecting", "connected", "connected", "revoked ?: ?"}));
    EXPECT_EQ(subscriptions(), 1u);
}

TEST_F(TwitchEventSubChatIntegration, AReconnectRequestHandsOverWithoutASecondSubscription) {
    auto old = welcomed("S1");
    ASSERT_TRUE(old);
    ASSERT_TRUE(until([&] { return subscriptions() == 1; }));
    old->send(reconnect(server.webSocketBaseURL() + "/ws?reconnect=1"));
    ASSERT_TRUE(until([&] { return statuses.back() == "connecting"; }));
    auto next = server.nextWebSocket();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->target(), "/ws?reconnect=1");
    old->send(chat("late", "from the old link"));
    ASSERT_TRUE(until([&] { return messages.size() == 1; }));
    EXPECT_TRUE(old->isOpen());
    next->send(welcome("S2"));
    ASSERT_TRUE(until([&] { return !old->isOpen(); }));
    EXPECT_EQ(old->closeCode(), 1001);
    next->send(chat("new", "from the new link"));
    ASSERT_TRUE(until([&] { return messages.size() == 2; }));
    EXPECT_EQ(subscriptions(), 1u);

    // Addresses elsewhere, or without TLS, open nothing; the link runs on.
    // A link is opened on the queue with its "connecting": none came before the chat message sent after
    // the requests.
    const auto heard = statuses.size();
    next->send(reconnect("wss://127.0.0.2:" + std::to_string(server.port()) + "/ws"));
    next->send(reconnect("ws://127.0.0.1:" + std::to_string(server.port()) + "/ws"));
    next->send(reconnect("wss://127.0.0.1:1/ws"));
    next->send(chat("after", "still here"));
    ASSERT_TRUE(until([&] { return messages.size() == 3; }));
    EXPECT_EQ(statuses.size(), heard) << statuses.back();
    EXPECT_EQ(server.webSocketCount(), 2u);
    EXPECT_TRUE(next->isOpen());
}

TEST_F(TwitchEventSubChatIntegration, SilenceIsReplacedAfterTheKeepaliveAndFiveSeconds) {
    auto first = welcomed("S1");
    ASSERT_TRUE(first);
    // The checks run on the virtual queue, and a reconnection says "connecting" there before it opens.
    queue.advance(std::chrono::seconds(29));
    EXPECT_EQ(statuses.back(), "connected");
    queue.advance(std::chrono::seconds(1));
    EXPECT_EQ(statuses.back(), "connecting");
    EXPECT_EQ(statuses[statuses.size() - 2], "silent; reconnecting");
    auto second = server.nextWebSocket();
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->waitClosed());

    // A welcome of 30 seconds moves the threshold to 35 from the next check on.
    second->send(welcome("S2", 30));
    ASSERT_TRUE(until([&] { return statuses.back() == "connected"; }));
    queue.advance(std::chrono::seconds(30)); // the check armed before the welcome: 15 s, then 35 s
    EXPECT_EQ(statuses.back(), "connected");
    queue.advance(std::chrono::seconds(20));
    EXPECT_EQ(statuses.back(), "connecting");
    ASSERT_TRUE(server.nextWebSocket());
    EXPECT_EQ(server.webSocketCount(), 3u) << "one link for each silence";
    ASSERT_TRUE(until([&] { return subscriptions() == 2; }));
}

TEST_F(TwitchEventSubChatIntegration, ADroppedLinkIsRetriedEveryThreeSecondsAndStopSilencesEverything) {
    auto peer = welcomed("S1");
    ASSERT_TRUE(peer);
    peer->drop();
    ASSERT_TRUE(until([&] { return statuses.back() == "disconnected"; }));
    queue.advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(statuses.back(), "disconnected");
    queue.advance(std::chrono::milliseconds(100));
    auto again = server.nextWebSocket();
    ASSERT_TRUE(again);
    EXPECT_EQ(statuses.back(), "connecting");
    again->send(welcome("S2"));
    ASSERT_TRUE(until([&] { return statuses.back() == "connected"; }));

    reader->stop();
    queue.runUntilIdle();
    EXPECT_TRUE(again->waitClosed());
    EXPECT_EQ(again->closeCode(), 1001);
    // Every retry and check runs on the virtual queue: two minutes of it open nothing.
    const auto heard = statuses.size();
    queue.advance(std::chrono::minutes(2));
    queue.runUntilIdle();
    EXPECT_EQ(statuses.size(), heard) << statuses.back();
    EXPECT_EQ(server.webSocketCount(), 2u);
}

TEST_F(TwitchEventSubChatIntegration, ASubscriptionStillRunningAfterStopPostsNothingToTheQueue) {
    // The studio destroys the reader's queue right after the stop has run there; the HTTPS call on the
    // worker may end long after that.
    server.route("POST", "/helix/eventsub/subscriptions", FakeResponse::silence());
    ASSERT_TRUE(welcomed("S1"));
    ASSERT_TRUE(until([&] { return subscriptions() == 1; }));
    reader->stop();
    queue.runUntilIdle();
    reader.reset();
    const auto posted = watched.posts();
    const auto heard = statuses.size();
    server.stop(); // the call fails now
    ASSERT_TRUE(until([&] { return apiInUse.expired(); })) << "the subscription call never ended";
    queue.runUntilIdle();
    EXPECT_EQ(watched.posts(), posted) << "the queue was used after the reader stopped";
    EXPECT_EQ(statuses.size(), heard) << statuses.back();
}
