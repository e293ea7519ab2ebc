/*
 * Pins the FLV tag bodies, the AAC configuration and the metadata message to exact expected
 * output. Bodies are built from two small byte strings, so whatever surrounds those in the hex is
 * header written by the builder. The metadata test reads the AMF0 values directly without encoding
 * them, then changes the codec and channel count on the same struct to see which fields follow.
 */
#include "rtmp/FLV.h"
#include "rtmp/Hex.h"
#include "rtmp/tests/TestBytes.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

using testing::hex;

TEST(FLV, TagBodies) {
    const auto data = hex("aabb");
    const auto avcC = hex("01640028");
    struct Case {
        const char* name;
        FLV::Body body;
        const char* expected;
    };
    // In the older form the first byte is frame type, then codec: 17 is a key frame and 27 an
    // inter frame, both codec 7. The extended form sets the top bit and keeps the packet type in
    // the low four: a1 is 80 + 20 + 1, an inter frame with a composition time. That time is a
    // signed 24-bit number, so -33 is ffffdf.
    const Case cases[] = {
        {"AVC sequence header", FLV::avcSequenceHeader(avcC),
         "1700000000"
         "01640028"},
        {"AVC key frame", FLV::avcFrame(data, true, 0), "1701000000aabb"},
        {"AVC inter frame CTS 40", FLV::avcFrame(data, false, 40), "2701000028aabb"},
        {"AVC inter frame CTS -33", FLV::avcFrame(data, false, -33), "2701ffffdfaabb"},
        {"AVC end of sequence", FLV::avcEndOfSequence(), "1702000000"},
        {"HEVC sequence start", FLV::exVideoSequenceStart("hvc1", avcC),
         "9068766331"
         "01640028"},
        {"ProRes sequence start", FLV::exVideoSequenceStart("apcn", {}), "906170636e"},
        {"HEVC key frame with CTS", FLV::exVideoFrameWithCTS("hvc1", data, true, 66), "9168766331000042aabb"},
        {"HEVC inter frame with CTS", FLV::exVideoFrameWithCTS("hvc1", data, false, -1),
         "a168766331ffffffaabb"},
        {"HEVC key frame", FLV::exVideoFrame("hvc1", data, true), "9368766331aabb"},
        {"HEVC inter frame", FLV::exVideoFrame("hvc1", data, false), "a368766331aabb"},
        {"HEVC sequence end", FLV::exVideoSequenceEnd("hvc1"), "9268766331"},
        {"AAC sequence header", FLV::aacSequenceHeader(hex("1190")), "af001190"},
        {"AAC frame", FLV::aacFrame(data), "af01aabb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexString(c.body), c.expected) << c.name;
        // Adding a field to a body means raising its reserved size as well, or this check fails.
        EXPECT_EQ(c.body.capacity(), c.body.size()) << c.name << ": reserved at its final size";
    }
}

TEST(FLV, AudioSpecificConfig) {
    struct Case {
        int rate, channels;
        const char* expected;
    };
    // The 16 bits are five of object type, four of rate index, four of channels and three zeros,
    // so 1190 is 2, 3, 2. A rate of 50000 yields the same index as 48000, and 18 channels yields
    // 2, its low four bits.
    const Case cases[] = {
        {48000, 2, "1190"}, {44100, 2, "1210"},  {48000, 1, "1188"}, {22050, 2, "1390"},
        {50000, 2, "1190"}, {48000, 18, "1190"}, {96000, 2, "1010"}, {7350, 1, "1608"},
    };
    for (const auto& c : cases) {
        auto asc = FLV::audioSpecificConfig(c.rate, c.channels);
        EXPECT_EQ(hexString(asc), c.expected) << c.rate << " Hz " << c.channels;
    }
}

TEST(FLV, FourCCNumber) {
    // The characters form one big-endian number: "ab" is 0x61 * 256 + 0x62 = 24930.
    EXPECT_EQ(FLV::fourCCNumber("hvc1"), 1752589105.0);
    EXPECT_EQ(FLV::fourCCNumber("ab"), 24930.0);
    EXPECT_EQ(FLV::fourCCNumber(""), 0.0);
}

TEST(FLV, SetDataFrame) {
    FLV::Metadata m{1920, 1080, 30, 6000, "avc1", 160, 48000, 2, "Divezuz"};
    auto values = FLV::setDataFrame(m);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], AMF0Value::string("@setDataFrame"));
    EXPECT_EQ(values[1], AMF0Value::string("onMetaData"));
    const auto* pairs = values[2].pairs();
    // Leaves the test before the pairs are dereferenced if the value has another kind.
    ASSERT_EQ(values[2].kind(), AMF0Value::Kind::ecmaArray);
    std::vector<std::string> keys;
    for (const auto& p : *pairs)
        keys.push_back(p.key);
    // The comparison covers the order of the keys as well as their names.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"duration", "width", "height", "videodatarate", "framerate",
                                        "videocodecid", "audiodatarate", "audiosamplerate", "audiosamplesize",
                                        "audiochannels", "stereo", "audiocodecid", "encoder", "filesize"}));
    EXPECT_EQ(*values[2]["videocodecid"], AMF0Value::number(7));
    EXPECT_EQ(*values[2]["stereo"], AMF0Value::boolean(true));
    EXPECT_EQ(*values[2]["encoder"], AMF0Value::string("Divezuz"));
    EXPECT_EQ(*values[2]["framerate"], AMF0Value::number(30));

    m.videoCodec = "hvc1";
    // Stereo is true for two channels but not for six. With hvc1 the codec id is the fourCC as a
    // number, where avc1 gave 7.
    for (auto [channels, stereo] : {std::pair{1, false}, {2, true}, {6, false}}) {
        m.audioChannels = channels;
        auto v = FLV::setDataFrame(m);
        EXPECT_EQ(*v[2]["stereo"], AMF0Value::boolean(stereo)) << channels;
        EXPECT_EQ(*v[2]["videocodecid"], AMF0Value::number(1752589105.0));
    }
}

} // namespace
} // namespace divezuz
