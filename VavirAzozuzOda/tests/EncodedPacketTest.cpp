/*
 * Checks how encoded packets become the FLV bodies sent over RTMP, how track ids map to JSON, and
 * how codec configuration becomes a sequence header. A body is built on request from the codec,
 * the key flag and the distance between the two time stamps. Callers share one body for as long as
 * somebody holds it, and the packet itself does not keep it alive. A sender therefore has to hold
 * the pointer it gets, and a later sender may receive a newly built body.
 */
#include "VavirAzozuzOda/encoding/EncodedPacket.h"
#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "platform/foundation/Json.h"
#include "rtmp/Hex.h"
#include "rtmp/RTMPMessage.h"

#include <gtest/gtest.h>
#include <thread>
#include <unordered_set>

namespace divezuz {
namespace {

VideoFormat videoFormat(VideoCodec codec) {
    // The two configuration bytes are there to be recognised at the end of the expected sequence
    // headers.
    return {codec, 1920, 1080, 30, 6000, {0x01, 0x64}};
}

std::shared_ptr<EncodedPacket> videoPacket(VideoCodec codec, MediaTime pts, std::optional<MediaTime> dts,
                                           bool key = true) {
    // The payload AA BB marks where the header ends in the expected hex text.
    return std::make_shared<EncodedPacket>(TrackID::video("E1"), pts, dts, MediaTime::make(1, 30), key,
                                           Bytes{0xAA, 0xBB}, videoFormat(codec));
}

TEST(EncodedPacket, FLVBodyByCodecAndOffset) {
    auto ms = [](int v) { return MediaTime::make(v, 1000); };
    struct Case {
        const char* name;
        std::shared_ptr<EncodedPacket> packet;
        const char* body;
    };
    // For H.264 the first byte joins frame type and codec: 17 is a key frame, 27 an inter frame.
    // The three bytes after 01 are the offset, so 40 ms reads 000028. HEVC and ProRes carry a
    // four-character code instead, 68766331 being "hvc1". HEVC writes the offset only when it is
    // not zero, and the low digit of the first byte tells the two layouts apart: 3 without it, 1
    // with it.
    const Case cases[] = {
        {"H.264 equal stamps keep a zero offset", videoPacket(VideoCodec::h264, ms(100), std::nullopt),
         "1701000000aabb"},
        {"H.264 inter frame 40 ms", videoPacket(VideoCodec::h264, ms(140), ms(100), false), "2701000028aabb"},
        {"HEVC equal stamps: no offset field", videoPacket(VideoCodec::hevc, ms(100), ms(100)),
         "9368766331aabb"},
        {"HEVC 40 ms offset", videoPacket(VideoCodec::hevc, ms(140), ms(100)), "9168766331000028aabb"},
        {"ProRes inter frame", videoPacket(VideoCodec::prores422, ms(0), ms(0), false), "a36170636eaabb"},
        {"AAC",
         std::make_shared<EncodedPacket>(TrackID::audio("A1-2"), MediaTime::make(1024, 48000), std::nullopt,
                                         MediaTime::make(1024, 48000), true, Bytes{0xAA, 0xBB}, std::nullopt,
                                         AudioFormat{48000, 2, 160}),
         "af01aabb"},
    };
    for (const auto& c : cases) {
        // Held in a local on purpose: without an owner the body would be freed, and the second
        // call below would build another one.
        const auto body = c.packet->flvShared();
        EXPECT_EQ(hexString(*body), c.body) << c.name;
        // Compares the pointers, not the bytes, so an equal copy would fail.
        EXPECT_EQ(c.packet->flvShared(), body) << c.name << ": one body while it is held";
    }
}

TEST(EncodedPacket, CompositionOffsetRounding) {
    struct Case {
        MediaTime pts, dts;
        std::int32_t expected;
    };
    // 33.5 ms rounds away from zero on both sides, to 34 and -34, while 1/30 s is 33.33 ms and
    // gives 33. The last case is 100,000,000 ms, far beyond the signed 24-bit field, and stops at
    // its maximum of 8,388,607 instead of wrapping.
    const Case cases[] = {
        {MediaTime::make(335, 10000), MediaTime::make(0, 1), 34},
        {MediaTime::make(0, 1), MediaTime::make(335, 10000), -34},
        {MediaTime::make(1, 30), MediaTime::make(0, 30), 33},
        {MediaTime::make(100000, 1), MediaTime::make(0, 1), 8'388'607},
    };
    for (const auto& c : cases)
        EXPECT_EQ(videoPacket(VideoCodec::h264, c.pts, c.dts)->compositionTimeMs(), c.expected);
}

TEST(EncodedPacket, Basics) {
    auto p = std::make_shared<EncodedPacket>(TrackID::audio("A1-1"), MediaTime::make(5, 1), std::nullopt,
                                             MediaTime::make(1024, 48000), true, Bytes(1000), std::nullopt,
                                             AudioFormat{48000, 2, 160});
    // Without a decode stamp the packet takes over its presentation stamp, which makes the offset
    // zero.
    EXPECT_EQ(p->dts, p->pts);
    EXPECT_EQ(p->wireSize(), 1020);
    EXPECT_FALSE(p->isVideo());
    EXPECT_TRUE(videoPacket(VideoCodec::h264, MediaTime::zero(), std::nullopt)->isVideo());
    EXPECT_EQ(TrackID::video("E1").description(), "video:E1");
    EXPECT_EQ(TrackID::audio("A1-1").description(), "audio:A1-1");
    // The kind is part of the identity: video E1 and audio E1 are two entries, and the repeated
    // video E1 adds none.
    std::unordered_set<TrackID> set{TrackID::video("E1"), TrackID::audio("E1"), TrackID::video("E1")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(TrackID, JSONForm) {
    EXPECT_EQ(toJson(TrackID::video("E1")).dump(), R"({"video":{"_0":"E1"}})");
    EXPECT_EQ(decodeTrackID(toJson(TrackID::audio("A1-2"))), TrackID::audio("A1-2"));
    EXPECT_EQ(decodeTrackID(Json::parse(R"({"video":{"_0":"E1"},"note":1})")), TrackID::video("E1"));
    // Exactly one known kind must be present. The empty object has none, the second has two, and
    // "other" does not count, whereas the extra "note" above did no harm.
    for (auto text : {R"({})", R"({"video":{"_0":"E1"},"audio":{"_0":"A1"}})", R"({"other":{"_0":"E1"}})"}) {
        auto decoded = decodeTrackID(Json::parse(text));
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().detail, json::invalidKeyCountMessage) << text;
    }
    // Here the kind is right but its value is missing or has the wrong type. Only the failure is
    // checked, not the message.
    for (auto text : {R"({"video":{}})", R"({"video":{"_0":5}})", R"({"audio":"A1"})"})
        EXPECT_FALSE(decodeTrackID(Json::parse(text))) << text;
}

TEST(EncodedPacket, ConcurrentCallersShareOneBody) {
    auto p = videoPacket(VideoCodec::hevc, MediaTime::make(2, 30), MediaTime::make(1, 30));
    // Keeps both results alive, so the first body cannot expire before the second thread asks for
    // it. Each thread writes its own element, and both are joined before the comparison.
    std::shared_ptr<const Bytes> seen[2];
    std::thread a([&] { seen[0] = p->flvShared(); });
    std::thread b([&] { seen[1] = p->flvShared(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
}

TEST(EncodedPacket, MessagesOfManyOutputsShareTheBodyWithoutCopying) {
    auto p = videoPacket(VideoCodec::h264, MediaTime::make(1, 30), std::nullopt);
    RTMPMessage first(RTMPMessageType::video, 1, 0, p->flvShared());
    RTMPMessage second(RTMPMessageType::video, 1, 0, p->flvShared());
    EXPECT_EQ(second.payload.data(), first.payload.data());
    EXPECT_EQ(first.payload.shared().use_count(), 2) << "the two messages; the packet does not keep it";
}

// A packet held on after it was sent (the replay buffer keeps half a minute of them) keeps its data,
// not a second copy of it as an FLV body.
TEST(EncodedPacket, TheBodyGoesWithItsLastSender) {
    auto p = videoPacket(VideoCodec::h264, MediaTime::make(1, 30), std::nullopt);
    // A weak pointer watches the body without becoming an owner, which would defeat the test.
    std::weak_ptr<const Bytes> sent;
    {
        RTMPMessage message(RTMPMessageType::video, 1, 0, p->flvShared());
        sent = message.payload.shared();
    }
    EXPECT_TRUE(sent.expired());
    EXPECT_EQ(hexString(*p->flvShared()), "1701000000aabb") << "built again for a later sender";
}

TEST(MediaFormats, SequenceHeaders) {
    EXPECT_EQ(hexString(videoFormat(VideoCodec::h264).sequenceHeaderTag()), "17000000000164");
    EXPECT_EQ(hexString(videoFormat(VideoCodec::hevc).sequenceHeaderTag()), "90687663310164");
    auto prores = videoFormat(VideoCodec::prores422);
    // With no configuration record the header is just the first byte and the four-character code.
    prores.configurationRecord.clear();
    EXPECT_EQ(hexString(prores.sequenceHeaderTag()), "906170636e");
    AudioFormat audio{44100, 2, 128};
    // Five bits for object type 2, four for rate index 4 (44,100 Hz) and four for 2 channels,
    // padded with zeros: 00010 0100 0010 000 is 1210 in hex.
    EXPECT_EQ(hexString(audio.audioSpecificConfig()), "1210");
    EXPECT_EQ(hexString(audio.sequenceHeaderTag()), "af001210");
}

} // namespace
} // namespace divezuz
