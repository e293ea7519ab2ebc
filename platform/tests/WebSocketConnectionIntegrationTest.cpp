/*
 * Runs WebSocketConnection against a local TLS server, with a real network thread on one side and
 * an owner's queue pumped by the test on the other. A link is made from options and a queue, then
 * opened with three handlers for opening, messages and failure; their calls travel through that
 * queue, so a test sees nothing until it pumps. The server hands out its end of each link as a
 * peer, which the test uses to send, drop or inspect. Later tests cover how links end: what may
 * still be posted, and when the handlers are released.
 */
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/http/WebSocketConnection.h"

#include "tests/support/FakePlatformServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

/// Runs the owner's queue until `done` holds or five seconds pass.
template <typename F> bool pumpUntil(VirtualMainQueue& queue, F done) {
    // The deadline uses the real clock because the server and the network thread work in real
    // time. The virtual clock is not moved here, so a task posted with a delay would not fall due.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        queue.runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The handlers capture this, so a Recorder must outlive the calls made to them. Its fields need no
// lock, since the handlers run on the thread that pumps the queue.
struct Recorder {
    bool opened = false;
    std::vector<WebSocketMessage> messages;
    std::vector<HttpError> failures;

    WebSocketConnection::Handlers handlers() {
        return {[this] { opened = true; }, [this](WebSocketMessage m) { messages.push_back(std::move(m)); },
                [this](HttpError e) { failures.push_back(std::move(e)); }};
    }
};

} // namespace

class WebSocketConnectionIntegration : public ::testing::Test {
protected:
    void SetUp() override { server.acceptWebSockets("/ws"); }
    std::shared_ptr<WebSocketConnection> connect(Recorder& recorder, std::string url = {}) {
        WebSocketOptions options;
        options.url = url.empty() ? server.webSocketBaseURL() + "/ws?x=1" : url;
        // The test server's certificate is pinned, which lets the link accept it; a different pin
        // makes the handshake fail, as a later test shows.
        options.loopbackPinDER = Bytes(server.certificateDER());
        auto link = makeWebSocketConnection(options, queue);
        // Returns before the link is up. A caller takes the peer from the server and pumps the
        // queue until opened is set.
        link->open(recorder.handlers());
        return link;
    }

    /// Every link shares one network thread. A witness link opened now that then hears two messages, the
    /// second sent only once the first has arrived, shows that thread has dealt with everything other
    /// links were sent before: what they would have posted has been posted.
    void networkCaughtUp() {
        Recorder witness;
        auto link = connect(witness);
        auto peer = server.nextWebSocket();
        ASSERT_TRUE(peer);
        ASSERT_TRUE(pumpUntil(queue, [&] { return witness.opened; }));
        for (std::size_t heard : {1u, 2u}) {
            peer->send("witness");
            ASSERT_TRUE(pumpUntil(queue, [&] { return witness.messages.size() == heard; }));
        }
        link->close();
    }

    FakePlatformServer server;
    VirtualMainQueue queue;
};

TEST_F(WebSocketConnectionIntegration, DeliversMessagesInOrderAndClosesWithGoingAway) {
    Recorder recorder;
    auto link = connect(recorder);
    auto peer = server.nextWebSocket();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->target(), "/ws?x=1");
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorder.opened; }));
    peer->send("first");
    // The length is given because the first byte is zero: built from the bare literal, the string
    // would be empty.
    peer->sendBinary(std::string("\x00\xFF", 2));
    peer->send("third");
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorder.messages.size() == 3; }));
    EXPECT_EQ(recorder.messages,
              (std::vector<WebSocketMessage>{
                  {false, "first"}, {true, std::string("\x00\xFF", 2)}, {false, "third"}}));

    // A second link may be open beside the first.
    Recorder second;
    auto other = connect(second);
    auto otherPeer = server.nextWebSocket();
    ASSERT_TRUE(otherPeer);
    ASSERT_TRUE(pumpUntil(queue, [&] { return second.opened; }));

    link->close();
    EXPECT_TRUE(peer->waitClosed());
    // 1001 is the protocol's code for going away.
    EXPECT_EQ(peer->closeCode(), 1001);
    peer->send("late");
    // Sent after the late message, so its arrival marks the point at which the closed link is
    // checked for having heard nothing more.
    otherPeer->send("still here");
    ASSERT_TRUE(pumpUntil(queue, [&] { return second.messages.size() == 1; }));
    EXPECT_EQ(recorder.messages.size(), 3u);
    EXPECT_TRUE(recorder.failures.empty());
    other->close();
}

TEST_F(WebSocketConnectionIntegration, ReportsADroppedLinkAndNothingAfterDetach) {
    Recorder recorder;
    auto link = connect(recorder);
    auto peer = server.nextWebSocket();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorder.opened; }));
    peer->drop();
    ASSERT_TRUE(pumpUntil(queue, [&] { return !recorder.failures.empty(); }));

    Recorder detached;
    auto quiet = connect(detached);
    auto quietPeer = server.nextWebSocket();
    ASSERT_TRUE(quietPeer);
    // The queue has not been pumped since connect, so an opening may already be waiting in it.
    // Detaching has to silence that as well as what comes later.
    quiet->detach();
    quietPeer->send("ignored");
    quietPeer->drop();
    networkCaughtUp();
    // Runs whatever is left in the queue, so that a stray call would show in the checks below.
    queue.runUntilIdle();
    EXPECT_FALSE(detached.opened);
    EXPECT_TRUE(detached.messages.empty());
    EXPECT_TRUE(detached.failures.empty());
}

TEST_F(WebSocketConnectionIntegration, RefusesUnverifiedOrInsecureLinks) {
    Recorder plain;
    auto insecure = connect(plain, "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws");
    ASSERT_TRUE(pumpUntil(queue, [&] { return !plain.failures.empty(); }));
    EXPECT_EQ(plain.failures[0].kind, HttpError::Kind::insecureScheme);

    Recorder unknown;
    WebSocketOptions options;
    options.url = server.webSocketBaseURL() + "/ws";
    // A certificate made just now, not the server's, so the pin cannot match.
    options.loopbackPinDER = Bytes(TestCertificate::make().certificateDER);
    auto link = makeWebSocketConnection(options, queue);
    link->open(unknown.handlers());
    ASSERT_TRUE(pumpUntil(queue, [&] { return !unknown.failures.empty(); }));
    EXPECT_EQ(unknown.failures[0].kind, HttpError::Kind::tlsFailed);
    // Neither attempt got as far as a WebSocket on the server.
    EXPECT_EQ(server.webSocketCount(), 0u);
}

// Owners keep their state in the handlers, and that state holds the connection: every way a link ends must
// let go of the handlers, or the pair and its TLS stream outlive everything.
TEST_F(WebSocketConnectionIntegration, EveryEndReleasesHandlersThatOwnTheirConnection) {
    enum class End { closedByItsOwnHandler, detached, droppedByThePeer };
    for (End end : {End::closedByItsOwnHandler, End::detached, End::droppedByThePeer}) {
        SCOPED_TRACE(static_cast<int>(end));
        WebSocketOptions options;
        options.url = server.webSocketBaseURL() + "/ws";
        options.loopbackPinDER = Bytes(server.certificateDER());
        auto link = makeWebSocketConnection(options, queue);
        // Watches the link without keeping it alive, so expiry shows that the last owner has gone.
        std::weak_ptr<WebSocketConnection> watched = link;
        bool opened = false;
        bool failed = false;
        link->open({[&opened] { opened = true; },
                    [link, end](const WebSocketMessage&) {
                        if (end == End::closedByItsOwnHandler) link->close();
                    },
                    [&failed](const HttpError&) { failed = true; }});
        auto peer = server.nextWebSocket();
        ASSERT_TRUE(peer);
        ASSERT_TRUE(pumpUntil(queue, [&] { return opened; }));
        switch (end) {
        case End::closedByItsOwnHandler:
            peer->send("bye");
            EXPECT_TRUE(pumpUntil(queue, [&] { return !peer->isOpen(); }));
            break;
        // A detached link reports no failure, so there is nothing to wait for here; the expiry
        // check below covers it.
        case End::detached:
            link->detach();
            peer->drop();
            break;
        case End::droppedByThePeer:
            peer->drop();
            ASSERT_TRUE(pumpUntil(queue, [&] { return failed; }));
            break;
        }
        // Drops the test's own reference. If the handlers were still held, their copy would keep
        // the connection alive and the wait would run out after five seconds.
        link.reset();
        EXPECT_TRUE(pumpUntil(queue, [&] { return watched.expired(); }));
    }
}

namespace {

/// A queue that counts what reaches it and can go away while links still run.
class CountingQueue final : public MainQueue {
public:
    // Counts before passing the task on. Posts can come from the network thread while the test
    // reads the count, which is why it is atomic.
    void post(Task task) override {
        ++posts;
        inner.post(std::move(task));
    }
    CancelHandle postAfter(std::chrono::nanoseconds delay, Task task) override {
        ++posts;
        return inner.postAfter(delay, std::move(task));
    }
    TimePoint now() const override { return inner.now(); }
    Date wallNow() const override { return inner.wallNow(); }

    std::atomic<int> posts = 0;
    VirtualMainQueue inner;
};

} // namespace

// The owner's queue is the owner's: once it detached, or let go of the link, nothing may be posted there,
// for the queue may already be gone.
TEST_F(WebSocketConnectionIntegration, PostsNothingOnceDetachedOrOnceItsOwnerLetGo) {
    enum class End { detached, ownerLetGo };
    for (End end : {End::detached, End::ownerLetGo}) {
        SCOPED_TRACE(static_cast<int>(end));
        // Held by pointer so that the queue can be destroyed in the middle of the test.
        auto owner = std::make_unique<CountingQueue>();
        WebSocketOptions options;
        options.url = server.webSocketBaseURL() + "/ws";
        options.loopbackPinDER = Bytes(server.certificateDER());
        auto link = makeWebSocketConnection(options, *owner);
        bool opened = false;
        link->open({[&opened] { opened = true; }, {}, {}});
        auto peer = server.nextWebSocket();
        ASSERT_TRUE(peer);
        // Pumps the inner queue directly, since running tasks is not part of the MainQueue
        // interface that the counter wraps.
        ASSERT_TRUE(pumpUntil(owner->inner, [&] { return opened; }));
        if (end == End::detached)
            link->detach();
        else
            link.reset();
        // Read after the link was let go: posts made up to then are allowed, and one more fails
        // the test.
        const int before = owner->posts;
        peer->send("after");
        peer->send("and more");
        if (end == End::ownerLetGo) {
            EXPECT_TRUE(peer->waitClosed()) << "a link nobody holds closes";
        }
        peer->drop();
        // The witness link posts to the fixture's queue, so its traffic does not disturb the
        // count.
        networkCaughtUp();
        EXPECT_EQ(owner->posts, before);
        // In the detached case the link still exists here, so the queue goes first and the link
        // then has to end without it.
        owner.reset();
        link.reset();
    }
}
