#include "rtmp/Hex.h"
#include "rtmp/RTMPChunkReader.h"
#include "rtmp/RTMPChunkWriter.h"
#include "rtmp/tests/TestBytes.h"

#include <gtest/gtest.h>
#include <numeric>

namespace divezuz {
namespace {

using testing::hex;

std::vector<std::uint8_t> payload(std::size_t n) {
    std::vector<std::uint8_t> p(n);
    std::iota(p.begin(), p.end(), std::uint8_t{0});
    return p;
}

std::vector<RTMPMessage> readAll(RTMPChunkReader& reader, const std::vector<std::uint8_t>& bytes) {
    auto messages = reader.append(bytes);
    EXPECT_TRUE(messages) << (messages ? "" : messages.error().description());
    return messages ? *messages : std::vector<RTMPMessage>{};
}

TEST(RTMPMessage, Factories) {
    struct Case {
        RTMPMessage message;
        std::uint8_t type;
        const char* payload;
    };
    const Case cases[] = {
        {RTMPMessage::setChunkSize(4096), 1, "00001000"},
        {RTMPMessage::setChunkSize(0xFFFFFFFF), 1, "7fffffff"},
        {RTMPMessage::acknowledgement(0x01020304), 3, "01020304"},
        {RTMPMessage::windowAckSize(2'500'000), 5, "002625a0"},
        {RTMPMessage::userControl(7, 5), 4, "000700000005"},
        {RTMPMessage::userControl(3, 0, 300), 4, "0003000000000000012c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.typeID, c.type);
        EXPECT_EQ(c.message.streamID, 0u);
        EXPECT_EQ(hexString(c.message.payload), c.payload);
    }
    std::vector<AMF0Value> values{AMF0Value::string("x")};
    auto data = RTMPMessage::data(values, 1, 40);
    EXPECT_EQ(data, RTMPMessage(RTMPMessageType::dataAMF0, 1, 40, hex("0200 0178")));
    EXPECT_EQ(RTMPMessage::command(values, 3).type(), RTMPMessageType::commandAMF0);
    EXPECT_FALSE(rtmpMessageTypeFromRaw(7));
    EXPECT_FALSE(rtmpMessageTypeFromRaw(21));
    EXPECT_FALSE(userControlEventFromRaw(5));
    EXPECT_EQ(userControlEventFromRaw(6), UserControlEvent::pingRequest);
}

TEST(RTMPChunkWriter, Layouts) {
    struct Case {
        const char* name;
        RTMPMessage message;
        std::uint32_t csid;
        std::size_t chunkSize;
        std::string expected;
    };
    auto p300 = payload(300);
    auto h = [&](std::size_t from, std::size_t n) {
        return hexString(std::vector<std::uint8_t>(p300.begin() + from, p300.begin() + from + n));
    };
    const Case cases[] = {
        {"single chunk command",
         {20, 1, 0, payload(10)},
         3,
         128,
         "03"
         "000000"
         "00000a"
         "14"
         "01000000" +
             hexString(payload(10))},
        {"three chunks",
         {9, 1, 0, p300},
         6,
         128,
         "06"
         "000000"
         "00012c"
         "09"
         "01000000" +
             h(0, 128) + "c6" + h(128, 128) + "c6" + h(256, 44)},
        {"extended timestamp",
         {9, 0, 16'777'216, p300},
         6,
         256,
         "06"
         "ffffff"
         "00012c"
         "09"
         "00000000"
         "01000000" +
             h(0, 256) +
             "c6"
             "01000000" +
             h(256, 44)},
        {"0xFFFFFF is extended too",
         {9, 0, 0xFFFFFF, {}},
         6,
         128,
         "06"
         "ffffff"
         "000000"
         "09"
         "00000000"
         "00ffffff"},
        {"just below is not",
         {9, 0, 0xFFFFFE, {}},
         6,
         128,
         "06"
         "fffffe"
         "000000"
         "09"
         "00000000"},
        {"two-byte basic header",
         {8, 0, 0, {}},
         64,
         128,
         "0000"
         "000000"
         "000000"
         "08"
         "00000000"},
        {"three-byte basic header",
         {8, 0, 0, {}},
         320,
         128,
         "010001"
         "000000"
         "000000"
         "08"
         "00000000"},
        {"largest id",
         {8, 0, 0, {}},
         65599,
         128,
         "01ffff"
         "000000"
         "000000"
         "08"
         "00000000"},
    };
    for (const auto& c : cases) {
        RTMPChunkWriter w(c.chunkSize);
        EXPECT_EQ(hexString(w.encode(c.message, c.csid)), c.expected) << c.name;
    }
}

TEST(RTMPChunkReader, RoundTripsThroughTheWriter) {
    struct Case {
        RTMPMessage message;
        std::uint32_t csid;
    };
    const Case cases[] = {
        {{20, 0, 0, payload(10)}, 3},
        {{9, 1, 0, payload(300)}, 6},
        {{9, 1, 16'777'216, payload(300)}, 6},
        {{8, 7, 0xFFFFFF, payload(128)}, 4},
        {{18, 1, 5, {}}, 5},
        {{9, 1, 1, payload(129)}, 64},
        {{9, 1, 2, payload(1000)}, 320},
        {{9, 1, 3, payload(1000)}, 65599},
    };
    for (const auto& c : cases) {
        RTMPChunkReader reader;
        auto bytes = RTMPChunkWriter(128).encode(c.message, c.csid);
        auto messages = readAll(reader, bytes);
        ASSERT_EQ(messages.size(), 1u) << c.csid;
        EXPECT_EQ(messages[0], c.message);
        EXPECT_EQ(reader.bytesConsumed(), bytes.size());
    }
}

TEST(RTMPChunkReader, OneByteAtATime) {
    RTMPChunkReader reader;
    RTMPMessage m(9, 1, 0, payload(300));
    auto bytes = RTMPChunkWriter(128).encode(m, 6);
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        EXPECT_TRUE(readAll(reader, {bytes[i]}).empty()) << i;
    auto last = readAll(reader, {bytes.back()});
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], m);
}

TEST(RTMPChunkReader, InterleavedStreams) {
    // Audio on csid 4 and video on csid 6, chunks alternating; audio finishes first.
    RTMPChunkWriter w(128);
    RTMPMessage video(9, 1, 100, payload(300)), audio(8, 1, 90, payload(200));
    auto v = w.encode(video, 6), a = w.encode(audio, 4);
    std::vector<std::uint8_t> mixed;
    auto take = [&](const std::vector<std::uint8_t>& src, std::size_t from, std::size_t n) {
        mixed.insert(mixed.end(), src.begin() + from, src.begin() + from + n);
    };
    take(v, 0, 12 + 128);
    take(a, 0, 12 + 128);
    take(v, 140, 1 + 128);
    take(a, 140, 1 + 72);
    take(v, 269, 1 + 44);
    RTMPChunkReader reader;
    auto messages = readAll(reader, mixed);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], audio);
    EXPECT_EQ(messages[1], video);
}

TEST(RTMPChunkReader, HeaderTypesAndTimestamps) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint32_t> timestamps;
        std::vector<std::size_t> lengths;
    };
    const Case cases[] = {
        {"type 0, type 2 delta 40, type 3 new message",
         "04 0003e8 000001 08 01000000 aa"
         "84 000028 bb"
         "c4 cc",
         {1000, 1040, 1080},
         {1, 1, 1}},
        {"type 3 after type 0 repeats its timestamp",
         "04 0003e8 000001 08 01000000 aa"
         "c4 bb",
         {1000, 1000},
         {1, 1}},
        {"type 1 on a fresh stream", "44 000032 000002 09 aabb", {50}, {2}},
        {"type 2 on a fresh stream completes an empty message", "84 000005", {5}, {0}},
        {"type 1 changes the length",
         "04 000000 000001 08 01000000 aa"
         "44 00000a 000002 08 bbcc",
         {0, 10},
         {1, 2}},
        {"extended type 0 then type 3 repeats the extended stamp",
         "04 ffffff 000001 08 01000000 01000000 aa"
         "c4 01000000 bb",
         {16'777'216, 16'777'216},
         {1, 1}},
        {"extended delta",
         "04 000010 000001 08 00000000 aa"
         "84 ffffff 01000000 bb",
         {16, 16 + 16'777'216},
         {1, 1}},
    };
    for (const auto& c : cases) {
        RTMPChunkReader reader;
        auto messages = readAll(reader, hex(c.bytes));
        ASSERT_EQ(messages.size(), c.timestamps.size()) << c.name;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].timestamp, c.timestamps[i]) << c.name << " #" << i;
            EXPECT_EQ(messages[i].payload.size(), c.lengths[i]) << c.name << " #" << i;
        }
    }
    RTMPChunkReader reader;
    auto fresh = readAll(reader, hex("44 000032 000001 09 aa"));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].streamID, 0u);
    EXPECT_EQ(fresh[0].typeID, 9);
}

TEST(RTMPChunkReader, ChunkSizeChanges) {
    RTMPChunkReader reader;
    RTMPChunkWriter w(128);
    RTMPMessage big(9, 1, 0, payload(5000));
    auto bytes = w.encode(RTMPMessage::setChunkSize(4096), 2);
    w.chunkSize = 4096;
    auto more = w.encode(big, 6);
    bytes.insert(bytes.end(), more.begin(), more.end());
    auto messages = readAll(reader, bytes);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(reader.chunkSize(), 4096u);
    EXPECT_EQ(messages[1], big);

    RTMPChunkReader zero;
    readAll(zero, RTMPChunkWriter(128).encode({1, 0, 0, hex("00000000")}, 2));
    EXPECT_EQ(zero.chunkSize(), 1u);
    RTMPChunkReader shortPayload;
    EXPECT_EQ(readAll(shortPayload, RTMPChunkWriter(128).encode({1, 0, 0, hex("0000")}, 2)).size(), 1u);
    EXPECT_EQ(shortPayload.chunkSize(), 128u);
}

TEST(RTMPChunkReader, AbortDiscardsAHalfMessage) {
    RTMPChunkReader reader;
    auto first = RTMPChunkWriter(128).encode({9, 1, 0, payload(200)}, 6);
    first.resize(12 + 128); // only the first chunk
    EXPECT_TRUE(readAll(reader, first).empty());
    EXPECT_EQ(readAll(reader, RTMPChunkWriter(128).encode({2, 0, 0, hex("00000006")}, 2)).size(), 1u);
    // The next type 3 chunk starts a new 200-byte message.
    auto next = hex("c6");
    auto body = payload(128);
    next.insert(next.end(), body.begin(), body.end());
    EXPECT_TRUE(readAll(reader, next).empty());
    auto rest = hex("c6");
    rest.resize(1 + 72);
    auto done = readAll(reader, rest);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].payload.size(), 200u);
}

TEST(RTMPChunkReader, Errors) {
    using K = RTMPChunkError::Kind;
    struct Case {
        const char* name;
        std::int64_t maxMessageSize;
        std::int64_t maxHeld;
        std::string bytes;
        RTMPChunkError expected;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"continuation without header",
         16'777'216,
         1 << 25,
         "c5 00",
         {K::continuationWithoutHeader, 5, 0},
         0},
        {"too large", 1000, 1 << 25, "04 000000 0003e9 09 00000000", {K::messageTooLarge, 4, 1001}, 0},
        {"shrinking length",
         16'777'216,
         1 << 25,
         "04 000000 000100 09 00000000 " + std::string(256, 'a') + "44 000000 000002 09",
         {K::lengthBelowCollected, 4, 2},
         140},
        {"held bytes bound",
         16'777'216,
         200,
         "04 000000 000100 09 00000000 " + std::string(256, 'a') + "05 000000 000100 09 00000000 " +
             std::string(256, 'b'),
         {K::reassemblyLimit, 5, 256},
         140},
    };
    for (const auto& c : cases) {
        RTMPChunkReader reader;
        reader.maxMessageSize = c.maxMessageSize;
        reader.maxHeldBytes = c.maxHeld;
        auto result = reader.append(hex(c.bytes));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        EXPECT_EQ(reader.bytesConsumed(), c.consumed) << c.name;
        EXPECT_EQ(reader.append({}).error(), c.expected) << c.name << ": the failing chunk stays unconsumed";
    }
    RTMPChunkReader atLimit;
    atLimit.maxMessageSize = 1000;
    EXPECT_TRUE(atLimit.append(hex("04 000000 0003e8 09 00000000")));
    EXPECT_EQ(RTMPChunkError({K::messageTooLarge, 0, 1001}).description(), "messageTooLarge(1001)");
    EXPECT_EQ(RTMPChunkError({K::continuationWithoutHeader, 5, 0}).description(),
              "continuationWithoutHeader(csid: 5)");
}

TEST(RTMPChunkReader, CountsConsumedBytes) {
    RTMPChunkReader reader;
    readAll(reader, RTMPChunkWriter(128).encode({20, 1, 0, payload(10)}, 3));
    EXPECT_EQ(reader.bytesConsumed(), 22u);
}

} // namespace
} // namespace divezuz
