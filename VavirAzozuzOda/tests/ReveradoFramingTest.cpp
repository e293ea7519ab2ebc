/*
 * Exercises the companion byte stream in both directions: frames are encoded, cut up, mixed with
 * garbage and read back, then the payloads inside video and audio frames are taken apart. Small
 * builders make raw bytes by hand, so that malformed input can be made which the encoder would not
 * produce. Chunks go into a reassembler by append, and drain then takes out whatever is complete;
 * the reassembler keeps the remainder between calls, so one instance must see the chunks in stream
 * order. The later tables work on single payloads and share no state with the reassembler.
 */
#include "VavirAzozuzOda/companion/CompanionJson.h"
#include "VavirAzozuzOda/companion/FrameReassembler.h"
#include "VavirAzozuzOda/companion/ReveradoAnnexB.h"
#include "VavirAzozuzOda/companion/VideoFrameHeader.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace divezuz::Reverado {

namespace {

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each shift moves one byte to the bottom and the conversion cuts off the rest, most significant
// byte first: header(1, 67'108'864) gives 0, 0, 0, 1, 4, 0, 0, 0. The type is a plain number
// rather than a FrameType, so that refused values such as 0 and 5 can be written too.
Bytes header(std::uint32_t type, std::uint32_t length) {
    return {Bytes::value_type(type >> 24),  Bytes::value_type(type >> 16),   Bytes::value_type(type >> 8),
            Bytes::value_type(type),        Bytes::value_type(length >> 24), Bytes::value_type(length >> 16),
            Bytes::value_type(length >> 8), Bytes::value_type(length)};
}

// The 4-byte header length, the header text, the bitstream.
Bytes videoPayload(std::string_view json, const Bytes& bitstream) {
    // Borrows the big-endian writer: with a type of 0 the first four bytes are thrown away and the
    // last four are the length wanted here.
    const Bytes length = header(0, std::uint32_t(json.size()));
    return concat({Bytes(length.begin() + 4, length.end()), text(json), bitstream});
}

// Stops at the first empty result, which means that no whole frame is ready yet, not that the
// stream has ended. Bytes of an unfinished frame stay in the reassembler, so this can be called
// again after the next append.
std::vector<FrameReassembler::Frame> drain(FrameReassembler& r) {
    std::vector<FrameReassembler::Frame> out;
    while (auto f = r.nextFrame())
        out.push_back(std::move(*f));
    return out;
}

// The codec is spelt "avc" here and reads as VideoCodec::h264; the spelling "h264" is refused. The
// payload table edits this text by searching for exact pieces of it, so a change of wording or
// spacing here must be made there as well.
constexpr std::string_view goodHeader =
    R"({"timestamp":1000,"frameNumber":7,"width":1920,"height":1080,)"
    R"("dataSize":3,"isKeyFrame":true,"orientation":"portrait","codec":"avc"})";

} // namespace

TEST(ReveradoFraming, WritesTypeAndLengthBigEndian) {
    // The payload "{}" is the two bytes 0x7B and 0x7D, hence the length 2 after the type 3. An
    // empty payload still gets its full eight-byte header.
    EXPECT_EQ(encodeFrame(FrameType::status, text("{}")), (Bytes{0, 0, 0, 3, 0, 0, 0, 2, 0x7B, 0x7D}));
    EXPECT_EQ(encodeFrame(FrameType::video, {}), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(ReveradoFraming, HeaderTable) {
    struct Case {
        Bytes bytes;
        std::optional<FrameHeader> expected;
    };
    // Types 1 to 4 are known and their neighbours 0 and 5 are not. The length may be up to and
    // including 67'108'864, which is 64 MiB. The last row is one byte short of a header.
    const Case cases[] = {
        {header(1, 0), FrameHeader{FrameType::video, 0}},
        {header(4, 5), FrameHeader{FrameType::audio, 5}},
        {header(0, 5), std::nullopt},
        {header(5, 5), std::nullopt},
        {header(2, 67'108'864), FrameHeader{FrameType::control, 67'108'864}},
        {header(2, 67'108'865), std::nullopt},
        {Bytes{0, 0, 0, 1, 0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHeader(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
}

TEST(ReveradoFraming, ReassemblerEdgeCases) {
    const Bytes a = encodeFrame(FrameType::status, text("{\"pong\":{}}"));
    const Bytes b = encodeFrame(FrameType::audio, Bytes{1, 2, 3});
    {
        FrameReassembler r; // two frames in one chunk, in order, then nothing
        r.append(concat({a, b}));
        auto frames = drain(r);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].type, FrameType::status);
        EXPECT_EQ(frames[1].payload, (Bytes{1, 2, 3}));
    }
    {
        FrameReassembler r; // header split 3 + rest
        // Three bytes cannot even hold the type, so nothing may be decided or dropped before the
        // rest arrives.
        r.append(Bytes(a.begin(), a.begin() + 3));
        EXPECT_FALSE(r.nextFrame());
        r.append(Bytes(a.begin() + 3, a.end()));
        EXPECT_EQ(drain(r).size(), 1u);
    }
    {
        FrameReassembler r; // seven garbage bytes: nothing dropped until the eighth
        r.append(Bytes(7, 0xFF));
        EXPECT_FALSE(r.nextFrame());
        EXPECT_EQ(r.bytesSkipped(), 0);
        EXPECT_EQ(r.buffered(), 7u);
        r.append(Bytes{0xFF});
        EXPECT_FALSE(r.nextFrame());
        EXPECT_EQ(r.bytesSkipped(), 1);
    }
    {
        FrameReassembler r; // four zero bytes, then a frame
        // The frame begins 0, 0, 0, 3, so a window of four bytes at each of the offsets 0 to 3
        // sees only zeros and reads as type 0. Each of them costs one skipped byte, and offset 4
        // is the first to read as type 3.
        r.append(concat({Bytes{0, 0, 0, 0}, a}));
        EXPECT_EQ(drain(r).size(), 1u);
        EXPECT_EQ(r.bytesSkipped(), 4);
    }
    {
        FrameReassembler r; // exactly 8 bytes with type 5: one dropped, seven wait
        r.append(header(5, 0));
        EXPECT_FALSE(r.nextFrame());
        EXPECT_EQ(r.bytesSkipped(), 1);
        EXPECT_EQ(r.buffered(), 7u);
    }
    {
        FrameReassembler r; // the largest length is waited for, one more is garbage
        // Only the header is given. A valid one holds the reader until its payload comes, while an
        // invalid one costs a byte at once.
        r.append(header(1, 67'108'864));
        EXPECT_FALSE(r.nextFrame());
        EXPECT_EQ(r.bytesSkipped(), 0);
        FrameReassembler s;
        s.append(header(1, 67'108'865));
        EXPECT_FALSE(s.nextFrame());
        EXPECT_EQ(s.bytesSkipped(), 1);
    }
    {
        FrameReassembler r; // empty payload consumes exactly 8 bytes
        // The two bytes behind the empty frame are too few for another header and must be kept,
        // not counted as skipped.
        r.append(concat({header(3, 0), Bytes{0, 0}}));
        auto frames = drain(r);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].payload.empty());
        EXPECT_EQ(r.buffered(), 2u);
    }
}

// Valid frames cut at every possible boundary, with runs of 0xFF between them, give the same frames and
// the same count of skipped bytes as the whole stream read at once.
TEST(ReveradoFraming, RechunkedStreamsWithGarbageGiveTheSameFrames) {
    std::vector<Bytes> frames = {
        encodeFrame(FrameType::status, text("{\"pong\":{}}")), encodeFrame(FrameType::audio, Bytes(1920, 7)),
        encodeFrame(FrameType::video, videoPayload(goodHeader, Bytes{0, 0, 0, 1, 0x65, 1})),
        encodeFrame(FrameType::control, {})};
    Bytes stream;
    std::int64_t garbage = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        stream.insert(stream.end(), frames[i].begin(), frames[i].end());
        // The runs are 1, 6, 11 and 16 bytes long, 34 in all. The last 16 have no frame behind
        // them, so seven of them stay buffered and 27 are counted as skipped.
        const std::size_t run = 1 + 5 * i; // 0xFF can never start a valid header
        stream.insert(stream.end(), run, 0xFF);
        garbage += std::int64_t(run);
    }
    FrameReassembler whole;
    whole.append(stream);
    const auto expected = drain(whole);
    ASSERT_EQ(expected.size(), frames.size());
    // The last run stays buffered until eight bytes can be checked.
    const std::int64_t lastRun = 1 + 5 * std::int64_t(frames.size() - 1);
    EXPECT_EQ(whole.bytesSkipped(), garbage - std::min<std::int64_t>(lastRun, 7));

    // Draining between the two pieces makes the reassembler carry its half-read state, be it
    // inside a header, a payload or a run of garbage, over to the second append.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        FrameReassembler r;
        std::vector<FrameReassembler::Frame> got;
        r.append(std::span(stream).first(cut));
        for (auto& f : drain(r))
            got.push_back(std::move(f));
        r.append(std::span(stream).subspan(cut));
        for (auto& f : drain(r))
            got.push_back(std::move(f));
        ASSERT_EQ(got, expected) << "cut at " << cut;
        ASSERT_EQ(r.bytesSkipped(), whole.bytesSkipped()) << "cut at " << cut;
    }
    // The fixed seed gives the same chunk sizes on each run, so a failure can be repeated. Chunks
    // are 1 to 64 bytes, cut down to what is left at the end of the stream.
    std::mt19937 random(34);
    for (int round = 0; round < 50; ++round) {
        FrameReassembler r;
        std::vector<FrameReassembler::Frame> got;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + random() % 64);
            r.append(std::span(stream).subspan(at, n));
            at += n;
            for (auto& f : drain(r))
                got.push_back(std::move(f));
        }
        ASSERT_EQ(got, expected);
        ASSERT_EQ(r.bytesSkipped(), whole.bytesSkipped());
    }
}

TEST(ReveradoFraming, VideoPayloadTable) {
    struct Case {
        std::string name;
        Bytes payload;
        bool readable;
    };
    auto withHeader = [](std::string_view json) { return videoPayload(json, Bytes{0, 0, 0, 1, 0x65}); };
    const std::string h(goodHeader);
    // The piece searched for must occur in the header: otherwise find returns npos and replace
    // throws std::out_of_range. Only the first occurrence is changed.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string s = h;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The header's dataSize is not compared with the bitstream: it says 3 while "complete" carries
    // five bytes and "empty bitstream" none, and both are readable. The too large width,
    // 4294967296, is one more than 32 unsigned bits can hold.
    const Case cases[] = {
        {"complete", withHeader(goodHeader), true},
        {"empty bitstream", videoPayload(goodHeader, {}), true},
        {"too short", Bytes{0, 0, 0}, false},
        {"length past the end", Bytes{0, 0, 0, 9, '{', '}'}, false},
        {"codec h264", withHeader(replaced("\"avc\"", "\"h264\"")), false},
        {"no dataSize", withHeader(replaced("\"dataSize\":3,", "")), false},
        {"negative width", withHeader(replaced("\"width\":1920", "\"width\":-1")), false},
        {"width over 32 bits", withHeader(replaced("\"width\":1920", "\"width\":4294967296")), false},
        {"unknown orientation", withHeader(replaced("\"portrait\"", "\"sideways\"")), false},
        {"key frame as number", withHeader(replaced("true", "1")), false},
        {"not JSON", withHeader("{nope"), false},
    };
    for (const auto& c : cases) {
        auto parsed = parseVideoPayload(c.payload);
        EXPECT_EQ(parsed.has_value(), c.readable) << c.name;
    }
    auto parsed = parseVideoPayload(videoPayload(goodHeader, {}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header,
              (VideoFrameHeader{1000, 7, 1920, 1080, 3, true, VideoOrientation::portrait, VideoCodec::h264}));
    EXPECT_TRUE(parsed->bitstream.empty());
    EXPECT_EQ(decodeVideoFrameHeader(toJson(parsed->header)), parsed->header);

    // Headers beyond 64 KiB are refused before they are parsed.
    std::string padded = h;
    // Position 1 is just behind the opening brace, so the text stays well-formed JSON, and its
    // 70'000 bytes of padding alone exceed the 65'536 allowed.
    padded.insert(1, "\"pad\":\"" + std::string(70'000, 'x') + "\",");
    EXPECT_FALSE(parseVideoPayload(videoPayload(padded, {})));
}

TEST(ReveradoFraming, AnnexBTable) {
    const Bytes three = {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 0, 1, 0x65, 0xCC, 0xDD};
    auto units = splitAnnexB(three);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(Bytes(units[0].begin(), units[0].end()), (Bytes{0x67, 0xAA}));
    EXPECT_EQ(Bytes(units[1].begin(), units[1].end()), (Bytes{0x68, 0xBB}));
    EXPECT_EQ(Bytes(units[2].begin(), units[2].end()), (Bytes{0x65, 0xCC, 0xDD}));
    // Only the picture unit is left: the units starting with 0x67 and 0x68 are parameter sets
    // (types 7 and 8 in the low five bits) and are dropped. The four-byte start code gives way to
    // a four-byte length, here 3.
    EXPECT_EQ(annexBToLengthPrefixed(three, VideoCodec::h264), (Bytes{0, 0, 0, 3, 0x65, 0xCC, 0xDD}));

    // A three-byte start code does not open a unit, so there is nothing to split and nothing to
    // convert.
    EXPECT_TRUE(splitAnnexB(Bytes{0, 0, 1, 0x65, 0xCC}).empty());
    EXPECT_FALSE(annexBToLengthPrefixed(Bytes{0, 0, 1, 0x65, 0xCC}, VideoCodec::h264));
    // A stream of nothing but parameter sets leaves no unit to send, and that gives no value
    // rather than an empty buffer.
    const Bytes hevcSets = {0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1, 0, 0, 0, 1, 0x44, 1};
    EXPECT_FALSE(annexBToLengthPrefixed(hevcSets, VideoCodec::h265));
    // Leading bytes ignored, back-to-back start codes make no empty unit, 3-byte codes stay inside.
    const Bytes odd = {9, 9, 0, 0, 0, 1, 0, 0, 0, 1, 0x41, 0, 0, 1, 7};
    units = splitAnnexB(odd);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(Bytes(units[0].begin(), units[0].end()), (Bytes{0x41, 0, 0, 1, 7}));
    EXPECT_TRUE(splitAnnexB(Bytes{0, 0, 0, 1}).empty());

    // Parameter sets in canonical order whatever their order in the stream; the first of a type wins.
    const Bytes shuffled = {0, 0, 0, 1, 0x44, 3, 0, 0, 0, 1, 0x42, 2,
                            0, 0, 0, 1, 0x42, 9, 0, 0, 0, 1, 0x40, 1};
    // H.265 keeps the type in bits 1 to 6 of the first byte, so 0x40, 0x42 and 0x44 are types 32,
    // 33 and 34, the order expected here. The second 0x42 unit, the one with 9, is ignored.
    EXPECT_EQ(extractParameterSets(shuffled, VideoCodec::h265),
              (std::vector<Bytes>{{0x40, 1}, {0x42, 2}, {0x44, 3}}));
    EXPECT_EQ(extractParameterSets(three, VideoCodec::h264),
              (std::vector<Bytes>{{0x67, 0xAA}, {0x68, 0xBB}}));
    // A missing set is no failure: what is there is returned, so a caller must look at the count.
    EXPECT_EQ(extractParameterSets(Bytes{0, 0, 0, 1, 0x67, 0xAA}, VideoCodec::h264).size(), 1u);
}

TEST(ReveradoFraming, AudioSampleCount) {
    // A sample takes two bytes and the division rounds down, so the odd third byte is not counted
    // and a single byte holds no sample.
    EXPECT_EQ(audioSampleCount(Bytes(3)), 1u);
    EXPECT_EQ(audioSampleCount(Bytes(1)), 0u);
    EXPECT_EQ(audioSampleCount(Bytes(1920)), 960u);
}

} // namespace divezuz::Reverado
