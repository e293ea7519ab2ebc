// The publisher's protocol logic against a scripted in-memory connection.
#include "platform/http/TlsVerification.h"
#include "rtmp/AMF0.h"
#include "rtmp/RTMPChunkReader.h"
#include "rtmp/RTMPChunkWriter.h"
#include "rtmp/tests/PublisherHarness.h"

#include <cmath>
#include <gtest/gtest.h>

namespace divezuz {
namespace {

using testing::PublisherHarness;
using Event = RTMPPublisher::Event;
using State = RTMPPublisher::State;
using V = AMF0Value;

// Scripts the connection under an RTMPPublisher and checks what the publisher writes and which
// events and states follow. FakeTransport stores the bytes, completions and handlers it is given
// and touches no network. A test therefore plays the server by firing those handlers, and a write
// completes when the test calls its stored completion. Cancelling or detaching just sets a flag
// and keeps the handlers, so late callbacks can still be fired. The fixture wraps this in steps
// that build on each other: make, start, ready, handshake, then server commands.
class FakeTransport : public RTMPTransport {
public:
    void open(Handlers h) override { handlers = std::move(h); }
    void write(std::vector<std::uint8_t> bytes, WriteDone done) override {
        // Bytes and completion are pushed together, so writes[i] and dones[i] belong to the same
        // write.
        writes.push_back(std::move(bytes));
        dones.push_back(std::move(done));
    }
    void closeGracefully(std::chrono::milliseconds) override { closing = true; }
    void cancel() override { cancelled = true; }
    void detach() override { detached = true; }

    RTMPTransportOptions options;
    Handlers handlers;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<WriteDone> dones;
    bool closing = false, cancelled = false, detached = false;
};

/// A message the client wrote, with the chunk stream it went on and its decoded AMF0 values.
struct Sent {
    std::uint32_t csid;
    RTMPMessage message;
    std::vector<V> values;
    // Gives an empty string when there are no values or the first is not a string. commandNames()
    // relies on that to skip control and media messages.
    std::string name() const {
        return values.empty() ? "" : std::string(values[0].stringValue().value_or(""));
    }
    // -1 marks an absent or non-numeric transaction, because 0 is a number commands really carry.
    double transaction() const { return values.size() > 1 ? values[1].numberValue().value_or(-1) : -1; }
};

// Runs publisher calls and transport callbacks through the harness queue, so the publisher sees
// them one at a time. A test may call make() again for a fresh publisher, which replaces the
// harness along with its recorded events.
class RTMPPublisherTest : public ::testing::Test {
protected:
    void make(std::function<void(RTMPPublisher::Configuration&)> adjust = {}) {
        auto endpoint = RTMPEndpoint::parse("rtmp://ingest.example/live", "key1");
        RTMPPublisher::Configuration configuration(*endpoint);
        // Stage timers only where a test asks for them: a slow machine must not fail the others.
        configuration.connectTimeout = configuration.publishTimeout = 600;
        if (adjust) adjust(configuration);
        // The factory stores the new connection in fake when the publisher asks for one, not when
        // make() runs. After a second make(), fake still points at the previous connection until
        // the publisher has been started.
        harness = std::make_unique<PublisherHarness>(configuration,
                                                     [this](const RTMPTransportOptions& o, SerialQueue&) {
                                                         fake = std::make_shared<FakeTransport>();
                                                         fake->options = o;
                                                         return fake;
                                                     });
    }

    void start() {
        harness->onQueue([](RTMPPublisher& p) { p.start(); });
    }
    // Tells the publisher that the connection is up, which makes it write C0 and C1. It needs
    // start() first, since the handlers arrive through open().
    void ready() {
        harness->onQueue([&](RTMPPublisher&) { fake->handlers.ready(); });
    }
    void server(std::vector<std::uint8_t> bytes) {
        harness->onQueue([&](RTMPPublisher&) { fake->handlers.received(std::move(bytes)); });
    }
    void serverMessage(const RTMPMessage& m, std::uint32_t csid = RTMPChunkStream::command) {
        // A new writer for each message has no earlier header to build on, so it begins with a
        // full 12-byte header. 128 is the chunk size RTMP assumes until a peer announces another.
        server(RTMPChunkWriter(128).encode(m, csid));
    }
    void serverCommand(std::vector<V> values) { serverMessage(RTMPMessage::command(values, 0)); }
    // Delivers S0, S1 and S2 in one piece: 1 + 1536 + 1536 = 3073 bytes, with the version in the
    // first. The publisher answers with C2, then its chunk size and connect.
    void handshake(std::uint8_t version = 3) {
        std::vector<std::uint8_t> s(3073, 0x5A);
        s[0] = version;
        server(s);
    }
    // Takes a fresh publisher to the live state. The order matters: connect must be accepted
    // before createStream is sent, and the stream number must be known before publish is.
    void toLive() {
        make();
        start();
        ready();
        handshake();
        serverCommand({V::string("_result"), V::number(1), V::null(), V::object({})});
        // createStream is transaction 4 because releaseStream and FCPublish take 2 and 3. Those
        // two stay unanswered here, and the publisher goes on without waiting for them. The last
        // value, 1, becomes the message stream ID.
        serverCommand({V::string("_result"), V::number(4), V::null(), V::number(1)});
        serverCommand(
            {V::string("onStatus"), V::number(0), V::null(),
             V::object({{"level", V::string("status")}, {"code", V::string("NetStream.Publish.Start")}})});
    }

    /// Every chunked message written after the handshake, in order.
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        harness->onQueue([&](RTMPPublisher&) {
            // One reader goes through the writes in order, because the chunk size announced in the
            // first message decides how the later ones are split.
            RTMPChunkReader reader;
            // Writes 0 and 1 are C0 with C1, and C2. They are raw handshake bytes without chunk
            // headers, so decoding starts at write 2.
            for (std::size_t i = 2; i < fake->writes.size(); ++i) {
                const auto& w = fake->writes[i];
                auto messages = reader.append(w);
                EXPECT_TRUE(messages && messages->size() == 1) << "write " << i << " is one message";
                if (!messages || messages->empty()) continue;
                auto& m = messages->front();
                // The low six bits of a chunk's first byte hold the chunk stream ID and the top
                // two its header format. This short form covers IDs 2 to 63.
                Sent s{static_cast<std::uint32_t>(w[0] & 0x3F), m, {}};
                // Type 20 is an AMF0 command. Other types, and payloads that do not decode, keep
                // an empty value list.
                if (m.typeID == 20) s.values = AMF0::decodeAll(m.payload).value_or(std::vector<V>{});
                out.push_back(std::move(s));
            }
        });
        return out;
    }

    std::optional<Sent> lastSent() {
        auto all = sent();
        return all.empty() ? std::nullopt : std::optional(all.back());
    }
    // Joins name and transaction number, as in "connect#1", so one comparison checks which
    // commands went out, their order and their numbering.
    std::vector<std::string> commandNames() {
        std::vector<std::string> names;
        for (const auto& s : sent())
            if (!s.name().empty()) names.push_back(s.name() + "#" + std::to_string(int(s.transaction())));
        return names;
    }
    // A millisecond is enough where the test has already driven the publisher through its queue.
    // Reading a failure does not use it up, so a test can check that it exists and then ask again
    // for its details.
    std::optional<RTMPError> failure() { return harness->waitForFailure(std::chrono::milliseconds(1)); }
    State state() {
        State s{};
        harness->onQueue([&](RTMPPublisher& p) { s = p.state(); });
        return s;
    }

    std::unique_ptr<PublisherHarness> harness;
    // Ownership is shared with the publisher, so the recorded flags and writes stay readable after
    // the publisher lets go of the connection.
    std::shared_ptr<FakeTransport> fake;
};

TEST_F(RTMPPublisherTest, HandshakeConnectAndPublish) {
    make([](auto& c) { c.enhancedFourCCs = {"hvc1"}; });
    start();
    ready();
    ASSERT_EQ(fake->writes.size(), 1u);
    const auto c0c1 = fake->writes[0];
    // C0 is one version byte and C1 is 1536 bytes. The first eight bytes of C1, its time and zero
    // fields, are expected to be zero.
    ASSERT_EQ(c0c1.size(), 1537u);
    EXPECT_EQ(c0c1[0], 3);
    EXPECT_TRUE(std::all_of(c0c1.begin() + 1, c0c1.begin() + 9, [](auto b) { return b == 0; }));

    std::vector<std::uint8_t> s0s1(1537);
    // The pattern runs through 256 different values before it repeats, so an echo shifted by a
    // byte or cut short would not compare equal. The version byte is set afterwards because the
    // pattern puts 0 there.
    for (std::size_t i = 0; i < s0s1.size(); ++i)
        s0s1[i] = static_cast<std::uint8_t>(i * 7);
    s0s1[0] = 3;
    for (auto b : s0s1)
        server({b}); // one byte at a time: C2 goes out once
    ASSERT_EQ(fake->writes.size(), 2u);
    // C2 must repeat S1 exactly, without the S0 byte in front.
    EXPECT_EQ(fake->writes[1], std::vector<std::uint8_t>(s0s1.begin() + 1, s0s1.end()));
    // The handshake counts as sent: 1537 bytes of C0 and C1 plus 1536 of C2.
    harness->onQueue([](RTMPPublisher& p) { EXPECT_EQ(p.bytesSent(), 3073u); });
    EXPECT_TRUE(harness->waitFor<Event::HandshakeRTT>(std::chrono::milliseconds(1)));
    // The chunk size and connect are held back until S2 is complete. Up to here there were exactly
    // two writes.
    server(std::vector<std::uint8_t>(1536, 0)); // S2

    auto first = sent();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].message, RTMPMessage::setChunkSize(4096));
    EXPECT_EQ(first[0].csid, RTMPChunkStream::control);
    EXPECT_EQ(first[1].name(), "connect");
    // Write 3 is connect, after two handshake writes and the chunk size. One 12-byte header plus
    // the payload leaves no room for a continuation header, so the new chunk size already applies
    // to it.
    EXPECT_EQ(fake->writes[3].size(), 12 + first[1].message.payload.size())
        << "connect goes out in one 4096 chunk";
    const auto& object = first[1].values.at(2);
    ASSERT_EQ(object.pairs()->size(), 5u);
    EXPECT_EQ(*object["app"], V::string("live"));
    EXPECT_EQ(*object["type"], V::string("nonprivate"));
    EXPECT_EQ(*object["flashVer"], V::string("FMLE/3.0 (compatible; Divezuz)"));
    EXPECT_EQ(*object["tcUrl"], V::string("rtmp://ingest.example/live"));
    EXPECT_EQ(*object["fourCcList"], V::strictArray({V::string("hvc1")}));

    serverCommand({V::string("_result"), V::number(1), V::null(), V::object({})});
    serverCommand({V::string("_result"), V::number(4), V::null(), V::number(1)});
    serverCommand(
        {V::string("onStatus"), V::number(0), V::null(),
         V::object({{"level", V::string("status")}, {"code", V::string("NetStream.Publish.Start")}})});

    auto all = sent();
    // The chunk size and connect came first. Accepting connect adds the window size, the buffer
    // length and three commands, and the createStream answer adds publish: 2 + 5 + 1 = 8.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[2].message, RTMPMessage::windowAckSize(2'500'000));
    EXPECT_EQ(all[3].message, RTMPMessage::userControl(3, 0, 300));
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"connect#1", "releaseStream#2", "FCPublish#3",
                                                        "createStream#4", "publish#5"}));
    EXPECT_EQ(all[7].csid, RTMPChunkStream::streamCommand);
    EXPECT_EQ(all[7].message.streamID, 1u);
    EXPECT_EQ(all[7].values, (std::vector<V>{V::string("publish"), V::number(5), V::null(), V::string("key1"),
                                             V::string("live")}));
    EXPECT_EQ(all[4].values.at(3), V::string("key1"));

    // Flattens the events into one list to fix their relative order: the server's status is
    // reported before the change to live, and the stream number after it.
    std::vector<std::string> order;
    for (const auto& e : harness->events()) {
        if (auto* s = std::get_if<Event::StateChanged>(&e.value))
            order.push_back(std::string(toString(s->state)));
        if (std::holds_alternative<Event::ServerStatus>(e.value)) order.push_back("status");
        if (auto* p = std::get_if<Event::Published>(&e.value))
            order.push_back("published " + std::to_string(p->streamID));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"connecting", "handshaking", "connectingApp", "publishing",
                                               "status", "live", "published 1"}));
}

TEST_F(RTMPPublisherTest, ConnectObjectWithoutFourCCsHasFourPairs) {
    make();
    start();
    ready();
    handshake();
    EXPECT_EQ(sent().at(1).values.at(2).pairs()->size(), 4u);
}

TEST_F(RTMPPublisherTest, ServerVersionAndLeftoverBytes) {
    make();
    start();
    ready();
    // A server version of 6 is accepted just like 3, whereas 4 below ends the handshake.
    handshake(6);
    EXPECT_EQ(state(), State::connectingApp);

    make();
    start();
    ready();
    handshake(4);
    ASSERT_TRUE(failure());
    EXPECT_EQ(failure()->description(), "Handshake failed: unexpected server version 4");

    // S0, S1, S2 and the server's first message in one block.
    make();
    start();
    ready();
    std::vector<std::uint8_t> block(3073, 0);
    block[0] = 3;
    std::vector<V> bw{V::string("onBWDone"), V::number(0), V::null()};
    auto message = RTMPChunkWriter(128).encode(RTMPMessage::command(bw, 0), 3);
    // Bytes behind S2 in the same block must be kept and read as chunks. The answer to onBWDone
    // proves it, and it takes transaction 2, the next after connect.
    block.insert(block.end(), message.begin(), message.end());
    server(block);
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"connect#1", "_checkbw#2"}));
}

TEST_F(RTMPPublisherTest, CreateStreamAnswers) {
    struct Case {
        std::vector<V> tail; // after "_result", 4, null
        std::optional<std::uint32_t> streamID;
    };
    // A fraction is cut off, so 3.9 gives 3. Negative numbers and NaN give 0, and an absent or
    // non-numeric answer gives 1. 4294967296 is 2^32, one more than 32 bits can hold, so it and
    // infinity fail instead of being converted.
    const Case cases[] = {
        {{V::number(1)}, 1},
        {{V::number(3.9)}, 3},
        {{V::number(-5)}, 0},
        {{V::string("x")}, 1},
        {{}, 1},
        {{V::number(NAN)}, 0},
        {{V::number(4294967296.0)}, std::nullopt},
        {{V::number(INFINITY)}, std::nullopt},
    };
    for (const auto& c : cases) {
        make();
        start();
        ready();
        handshake();
        serverCommand({V::string("_result"), V::number(1), V::null(), V::object({})});
        std::vector<V> answer{V::string("_result"), V::number(4), V::null()};
        answer.insert(answer.end(), c.tail.begin(), c.tail.end());
        serverCommand(answer);
        if (!c.streamID) {
            ASSERT_TRUE(failure());
            EXPECT_EQ(failure()->kind, RTMPError::Kind::protocolViolation);
            continue;
        }
        auto publish = lastSent();
        ASSERT_TRUE(publish);
        EXPECT_EQ(publish->name(), "publish");
        EXPECT_EQ(publish->message.streamID, *c.streamID);
    }
}

TEST_F(RTMPPublisherTest, ServerRefusals) {
    auto info = [](const char* level, const char* code, const char* description) {
        return V::object({{"level", V::string(level)},
                          {"code", V::string(code)},
                          {"description", V::string(description)}});
    };
    struct Case {
        const char* name;
        std::vector<V> command;
        std::optional<std::string> failure; ///< the failure description, or none
    };
    // A refused connect is fatal, and so is an _error for an unknown transaction, while refusals
    // of transactions 2 and 3 are not. A status fails by its level or by its code: X.Failed ends
    // the session even as a warning, NetStream.Other does not. Without an info object the text
    // falls back to _error, and an empty description leaves out the colon.
    const Case cases[] = {
        {"connect refused",
         {V::string("_error"), V::number(1), V::null(),
          info("error", "NetConnection.Connect.Rejected", "Invalid key")},
         "Rejected by server (NetConnection.Connect.Rejected): Invalid key"},
        {"_error without info",
         {V::string("_error"), V::number(1), V::null()},
         "Rejected by server (_error)"},
        {"unknown transaction", {V::string("_error"), V::number(99)}, "Rejected by server (_error)"},
        {"releaseStream refusal is harmless", {V::string("_error"), V::number(2), V::null()}, std::nullopt},
        {"FCPublish refusal is harmless", {V::string("_error"), V::number(3), V::null()}, std::nullopt},
        {"bad name",
         {V::string("onStatus"), V::number(0), V::null(), info("error", "NetStream.Publish.BadName", "")},
         "Rejected by server (NetStream.Publish.BadName)"},
        {"failed code at warning level",
         {V::string("onStatus"), V::number(0), V::null(), info("warning", "X.Failed", "d")},
         "Rejected by server (X.Failed): d"},
        {"warning",
         {V::string("onStatus"), V::number(0), V::null(), info("warning", "NetStream.Other", "")},
         std::nullopt},
        {"close", {V::string("close"), V::number(0)}, "Server closed the connection"},
        {"unknown command", {V::string("whatever"), V::number(0)}, std::nullopt},
        {"no name", {V::number(1), V::number(0)}, std::nullopt},
    };
    for (const auto& c : cases) {
        make();
        start();
        ready();
        handshake();
        // The case name steers the script. Names containing "refusal" have connect accepted first,
        // since transactions 2 and 3 are not sent before that. Renaming such a case changes what
        // it tests.
        if (std::string(c.name).find("refusal") != std::string::npos)
            serverCommand({V::string("_result"), V::number(1), V::null(), V::object({})});
        serverCommand(c.command);
        auto error = failure();
        EXPECT_EQ(error ? std::optional(error->description()) : std::nullopt, c.failure) << c.name;
        // A status from the server is reported as an event whether or not it also ends the
        // session.
        if (std::string(c.command[0].stringValue().value_or("")) == "onStatus") {
            EXPECT_TRUE(harness->waitFor<Event::ServerStatus>(std::chrono::milliseconds(1))) << c.name;
        }
    }
    make();
    start();
    ready();
    handshake();
    serverCommand(cases[0].command);
    EXPECT_TRUE(failure()->isAuthFailure());
    EXPECT_EQ(state(), State::failed);
}

TEST_F(RTMPPublisherTest, ControlTraffic) {
    make();
    start();
    ready();
    handshake();
    // User control event 6 is a ping request and 7 its response. The response must return the same
    // value on the control chunk stream.
    serverMessage(RTMPMessage::userControl(6, 0xCAFE), RTMPChunkStream::control);
    auto pong = lastSent();
    EXPECT_EQ(pong->csid, RTMPChunkStream::control);
    EXPECT_EQ(pong->message, RTMPMessage::userControl(7, 0xCAFE));

    std::vector<V> check{V::string("_onbwcheck"), V::number(7)};
    auto amf3 = AMF0::encode(check);
    // An AMF3 command message carries one format byte before its values. With 0 there the rest is
    // plain AMF0, so the publisher has to skip that byte before decoding.
    amf3.insert(amf3.begin(), 0);
    serverMessage(RTMPMessage(RTMPMessageType::commandAMF3, 0, 0, amf3));
    EXPECT_EQ(lastSent()->values,
              (std::vector<V>{V::string("_result"), V::number(7), V::null(), V::number(0)}));
    serverCommand({V::string("onBWDone"), V::number(0)});
    // The second onBWDone gets no answer; _checkbw goes out once per connection.
    serverCommand({V::string("onBWDone"), V::number(0)});
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"connect#1", "_result#7", "_checkbw#2"}));
    serverCommand({V::string("_result"), V::number(1), V::null(), V::object({})});
    // _checkbw used transaction 2, so releaseStream and FCPublish move to 3 and 4 and createStream
    // to 5. Answers must be matched by the number really sent, not by a fixed one.
    EXPECT_EQ(commandNames().back(), "createStream#5");
    EXPECT_FALSE(failure());
}

TEST_F(RTMPPublisherTest, IgnoresOversizedCommands) {
    make();
    start();
    ready();
    handshake();
    auto status = [](std::size_t descriptionBytes) {
        return std::vector<V>{V::string("onStatus"), V::number(0), V::null(),
                              V::object({{"level", V::string("error")},
                                         {"code", V::string("X.Failed")},
                                         {"description", V::string(std::string(descriptionBytes, 'd'))}})};
    };
    // The description alone fills the limit, so the whole command exceeds it and is dropped
    // without a failure. The same status with 100 bytes does fail, which shows that size made the
    // difference.
    serverCommand(status(RTMPPublisher::maxCommandBytes));
    EXPECT_FALSE(failure());
    serverCommand(status(100));
    EXPECT_TRUE(failure());
}

TEST_F(RTMPPublisherTest, AcknowledgesEveryWindow) {
    make();
    start();
    ready();
    handshake();
    // Collects the acknowledgements (type 3) from what was written. The payload is the running
    // total of received bytes as a big-endian 32-bit number.
    auto acks = [&] {
        std::vector<std::uint32_t> out;
        for (const auto& s : sent())
            if (s.message.typeID == 3)
                out.push_back(s.message.payload[0] << 24 | s.message.payload[1] << 16 |
                              s.message.payload[2] << 8 | s.message.payload[3]);
        return out;
    };
    // 500 bytes split into 128 + 128 + 128 + 116: a 12-byte header and three one-byte continuation
    // headers make 515.
    auto data = RTMPChunkWriter(128).encode({18, 1, 0, std::vector<std::uint8_t>(500)},
                                            5); // 515 bytes in four chunks
    server(data);
    EXPECT_TRUE(acks().empty()) << "no window announced, no acknowledgement";
    serverMessage(RTMPMessage::windowAckSize(4000), RTMPChunkStream::control); // 16 bytes: 3073 + 531 so far
    EXPECT_TRUE(acks().empty());
    server(data); // 4119 ≥ 4000
    EXPECT_EQ(acks(), (std::vector<std::uint32_t>{4119}));
    for (int i = 0; i < 7; ++i)
        server(data); // 4119 + 7 × 515 = 7724: not yet another 4000
    EXPECT_EQ(acks().size(), 1u);
    // 7724 + 515 = 8239, which is 4120 past the last acknowledged total of 4119. The next window
    // counts from the total last reported, not from multiples of 4000.
    server(data);
    EXPECT_EQ(acks(), (std::vector<std::uint32_t>{4119, 8239}));
}

TEST_F(RTMPPublisherTest, ProtocolViolation) {
    make();
    start();
    ready();
    handshake();
    // 0xC5 is binary 11 000101: format 3, a continuation, on chunk stream 5. Nothing was received
    // on that stream before, so there is no header to continue.
    server({0xC5, 0x00});
    ASSERT_TRUE(failure());
    EXPECT_EQ(failure()->description(), "Protocol error: chunk stream: continuationWithoutHeader(csid: 5)");
    EXPECT_TRUE(fake->cancelled);
}

TEST_F(RTMPPublisherTest, SendingCountsEncodedBytes) {
    toLive();
    std::int64_t reported = -1;
    harness->onQueue([&](RTMPPublisher& p) {
        auto before = p.bytesSent();
        // send() returns the encoded size, 300 + 12 = 312, and bytesSent() grows by it at once,
        // before the write completes. The callback runs when the connection reports completion,
        // which the test triggers through the last stored one.
        EXPECT_EQ(p.send(p.videoMessage(std::vector<std::uint8_t>(300), 40), RTMPChunkStream::video,
                         [&](std::int64_t n, std::error_code) { reported = n; }),
                  312);
        EXPECT_EQ(p.bytesSent() - before, 312u);
        fake->dones.back()(312, {});
        EXPECT_EQ(p.audioMessage({1}, 5).typeID, 8);
        EXPECT_EQ(p.metadataMessage(std::vector<V>{V::string("x")}).streamID, 1u);
    });
    EXPECT_EQ(reported, 312);
    auto video = lastSent();
    EXPECT_EQ(video->csid, RTMPChunkStream::video);
    EXPECT_EQ(video->message.streamID, 1u);
    EXPECT_EQ(video->message.timestamp, 40u);
}

// A message counts as taken only once the peer acknowledged its last byte, also after a stop.
TEST_F(RTMPPublisherTest, MessagesAreTakenWhenThePeerAcknowledgesTheirLastByte) {
    toLive();
    std::vector<std::int64_t> taken;
    std::uint64_t start = 0;
    harness->onQueue([&](RTMPPublisher& p) {
        // The connection reports taken bytes as a total since it opened, handshake included, so
        // message ends are computed from bytesSent() and not from zero.
        start = p.bytesSent();
        for (std::size_t size : {300, 500})
            p.send(p.videoMessage(std::vector<std::uint8_t>(size), 0), RTMPChunkStream::video, {},
                   [&](std::int64_t n) { taken.push_back(n); });
        p.stop();
    });
    // The ends of the two messages: 312 and 512 bytes with their headers.
    const std::uint64_t first = start + 312, second = first + 512;
    // Steps to one byte before each message's end and then to or past it. The callback must not
    // fire early, and it gets that message's own size, not the running total.
    for (const auto& [acknowledged, expected] :
         std::vector<std::pair<std::uint64_t, std::vector<std::int64_t>>>{
             {first - 1, {}}, {first, {312}}, {second - 1, {312}}, {second + 100, {312, 512}}}) {
        harness->onQueue([&](RTMPPublisher& p) {
            fake->handlers.taken(acknowledged);
            EXPECT_EQ(p.bytesTaken(), acknowledged);
        });
        EXPECT_EQ(taken, expected) << "acknowledged " << acknowledged - start << " bytes of media";
    }
    harness->onQueue([&](RTMPPublisher&) { fake->handlers.taken(second + 200); });
    EXPECT_EQ(taken.size(), 2u) << "each message once";
}

TEST_F(RTMPPublisherTest, StopWhileLive) {
    toLive();
    harness->onQueue([](RTMPPublisher& p) {
        p.stop();
        EXPECT_EQ(p.state(), State::closed);
    });
    auto all = sent();
    // publish was transaction 5, so FCUnpublish is 6 and deleteStream 7. deleteStream names stream
    // 1 in its values but travels on message stream 0.
    EXPECT_EQ(commandNames().back(), "deleteStream#7");
    EXPECT_EQ(all[all.size() - 2].name(), "FCUnpublish");
    EXPECT_EQ(all.back().values.at(3), V::number(1));
    EXPECT_EQ(all.back().csid, RTMPChunkStream::command);
    EXPECT_EQ(all.back().message.streamID, 0u);
    EXPECT_TRUE(fake->closing);
    EXPECT_FALSE(fake->cancelled);
    EXPECT_TRUE(harness->waitFor<Event::Closed>(std::chrono::milliseconds(1)));

    // Once closed, further calls write nothing, and abort() does not cut short the graceful close
    // under way. send() returns 0 yet still runs its callback, with 0 bytes and no error, so a
    // caller waiting for completion is not left hanging.
    auto writes = fake->writes.size();
    bool called = false;
    harness->onQueue([&](RTMPPublisher& p) {
        p.stop();
        p.abort();
        EXPECT_EQ(p.send(p.videoMessage({1}, 0), 6,
                         [&](std::int64_t n, std::error_code e) { called = n == 0 && !e; }),
                  0);
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(fake->writes.size(), writes);
    EXPECT_FALSE(fake->cancelled);
}

TEST_F(RTMPPublisherTest, StopBeforeLiveAndAbort) {
    make();
    start();
    ready();
    handshake();
    auto writes = fake->writes.size();
    // Before the stream is live there is nothing to unpublish, so stop() writes no commands and
    // goes straight to the graceful close.
    harness->onQueue([](RTMPPublisher& p) { p.stop(); });
    EXPECT_EQ(fake->writes.size(), writes);
    EXPECT_TRUE(fake->closing);

    toLive();
    writes = fake->writes.size();
    // abort() skips the farewell commands even when live and cancels the connection. It ends as
    // closed, not as failed.
    harness->onQueue([](RTMPPublisher& p) { p.abort(); });
    EXPECT_EQ(fake->writes.size(), writes);
    EXPECT_TRUE(fake->cancelled);
    EXPECT_EQ(state(), State::closed);
    EXPECT_FALSE(failure());
}

TEST_F(RTMPPublisherTest, NothingHappensOutsideItsLifetime) {
    make();
    bool called = false;
    // Before start() a send is turned down through the same callback with 0 bytes, and no
    // connection is created for it.
    harness->onQueue([&](RTMPPublisher& p) {
        EXPECT_EQ(p.send(RTMPMessage::setChunkSize(1), 2,
                         [&](std::int64_t n, std::error_code) { called = n == 0; }),
                  0);
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(fake, nullptr);

    // After a failure, late callbacks of the connection change nothing and emit nothing.
    make();
    start();
    ready();
    handshake(9);
    auto events = harness->events().size();
    auto bytes = std::uint64_t{0};
    harness->onQueue([&](RTMPPublisher& p) {
        bytes = p.bytesSent();
        fake->handlers.received(std::vector<std::uint8_t>(100, 3));
        fake->handlers.failed(RTMPError::connection("ECONNRESET"));
        fake->handlers.ended();
        fake->handlers.ready();
        // Completions may be empty, as a write need not ask for one, so each is tested before the
        // call.
        for (auto& done : fake->dones)
            if (done) done(0, std::make_error_code(std::errc::operation_canceled));
        // A failed publisher cannot be started again; a new session needs a new object.
        p.start();
        EXPECT_EQ(p.bytesSent(), bytes);
        EXPECT_EQ(p.state(), State::failed);
    });
    EXPECT_EQ(harness->events().size(), events);
}

TEST_F(RTMPPublisherTest, StageTimers) {
    // ready() is not called, so the connect stage runs out. The second half finishes the handshake
    // but leaves connect unanswered, so the publish limit, which covers handshake and commands
    // together, expires instead.
    make([](auto& c) { c.connectTimeout = 0.01; });
    start();
    ASSERT_TRUE(harness->waitForFailure());
    EXPECT_EQ(failure()->description(), "Timed out during connect");

    make([](auto& c) { c.publishTimeout = 0.01; });
    start();
    ready();
    handshake();
    ASSERT_TRUE(harness->waitForFailure());
    EXPECT_EQ(failure()->description(), "Timed out during handshake/publish");
    EXPECT_TRUE(fake->cancelled);
}

TEST_F(RTMPPublisherTest, EndpointAndTrust) {
    // Port 0 is refused as soon as the publisher starts, without waiting for the connection to
    // report anything.
    make([](auto& c) { c.endpoint.port = 0; });
    start();
    ASSERT_TRUE(failure());
    EXPECT_EQ(failure()->description(), "Connection failed: invalid port");

    make([](auto& c) {
        c.endpoint = *RTMPEndpoint::parse("rtmp://127.0.0.1/live", "k");
        c.trustedLoopbackCertificateDER = std::vector<std::uint8_t>{1, 2};
    });
    start();
    EXPECT_FALSE(fake->options.tls);
    EXPECT_FALSE(fake->options.loopbackPinDER) << "plain rtmp never applies TLS";

    for (auto host : {"127.0.0.1", "localhost", "LOCALHOST", "[::1]"})
        EXPECT_TRUE(isLoopbackHost(host));
    for (auto host : {"127.0.0.2", "example.com", "::2"})
        EXPECT_FALSE(isLoopbackHost(host));
}

TEST_F(RTMPPublisherTest, DroppedPublisherClosesItsConnection) {
    make();
    start();
    ready();
    harness->onQueue([&](RTMPPublisher&) {});
    auto transport = fake;
    // The publisher is destroyed on its own queue, so this cannot overlap with a callback running
    // there. The copy in transport keeps the connection's flags readable afterwards.
    harness->queue.sync([&] { harness->publisher.reset(); });
    EXPECT_TRUE(transport->cancelled);
    EXPECT_TRUE(transport->detached);

    toLive();
    transport = fake;
    harness->onQueue([](RTMPPublisher& p) { p.stop(); });
    // After stop() the drop must not cancel, or the final commands still being sent could be lost.
    harness->queue.sync([&] { harness->publisher.reset(); });
    EXPECT_TRUE(transport->closing);
    EXPECT_FALSE(transport->cancelled) << "a graceful close in progress is left to finish";
}

} // namespace
} // namespace divezuz
