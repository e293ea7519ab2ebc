/*
 * Checks the byte writer against literal hex, then the reader against the writer, and finally the
 * hex text parser that turns text into bytes. Multi-byte numbers are big-endian except in the
 * calls ending in le. The reader tests watch the offset after failures as closely as the values,
 * since it decides what the next read sees.
 */
#include "rtmp/ByteReader.h"
#include "rtmp/ByteWriter.h"
#include "rtmp/Hex.h"
#include "rtmp/tests/TestBytes.h"

#include <functional>
#include <gtest/gtest.h>

namespace divezuz {
namespace {

using testing::hex;

struct WriteCase {
    const char* name;
    std::function<void(ByteWriter&)> write;
    const char* expected;
};

TEST(ByteWriter, WritesEachWidth) {
    // Three-byte writes keep the low 24 bits, so 0x01020304 loses its 01 and -2 becomes fffffe. A
    // fourCC is cut after four characters, but a shorter one isn't padded: "ab" takes two bytes.
    const WriteCase cases[] = {
        {"u8", [](ByteWriter& w) { w.u8(0xAB); }, "ab"},
        {"u16", [](ByteWriter& w) { w.u16(0x0102); }, "0102"},
        {"u24 drops high bits", [](ByteWriter& w) { w.u24(0x01020304); }, "020304"},
        {"s24 -1", [](ByteWriter& w) { w.s24(-1); }, "ffffff"},
        {"s24 -2", [](ByteWriter& w) { w.s24(-2); }, "fffffe"},
        {"u32", [](ByteWriter& w) { w.u32(0x01020304); }, "01020304"},
        {"u32le", [](ByteWriter& w) { w.u32le(0x01020304); }, "04030201"},
        {"u64", [](ByteWriter& w) { w.u64(0x0102030405060708); }, "0102030405060708"},
        {"f64", [](ByteWriter& w) { w.f64(1.0); }, "3ff0000000000000"},
        {"fourCC", [](ByteWriter& w) { w.fourCC("hvc1"); }, "68766331"},
        {"short fourCC", [](ByteWriter& w) { w.fourCC("ab"); }, "6162"},
        {"long fourCC", [](ByteWriter& w) { w.fourCC("avc1x"); }, "61766331"},
        {"empty bytes", [](ByteWriter& w) { w.bytes(std::vector<std::uint8_t>{}); }, ""},
        {"pointer bytes", [](ByteWriter& w) { w.bytes(reinterpret_cast<const std::uint8_t*>("AB"), 2); },
         "4142"},
        {"zero pointer count", [](ByteWriter& w) { w.bytes(nullptr, 0); }, ""},
    };
    for (const auto& c : cases) {
        ByteWriter w(16);
        c.write(w);
        EXPECT_EQ(hexString(w.data()), c.expected) << c.name;
    }
}

TEST(ByteReader, ReadsBackWhatTheWriterWrote) {
    ByteWriter w;
    w.u8(7);
    w.u16(0xBEEF);
    w.u24(0x123456);
    w.u32(0xDEADBEEF);
    w.u32le(0x01020304);
    w.u64(0x1122334455667788);
    w.f64(-2.5);
    ByteReader r(w.data());
    // Reads must follow the order of the writes, as the bytes carry no type or width. -2.5 is
    // exact in binary, so plain equality holds.
    EXPECT_EQ(*r.u8(), 7);
    EXPECT_EQ(*r.u16(), 0xBEEF);
    EXPECT_EQ(*r.u24(), 0x123456u);
    EXPECT_EQ(*r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(*r.u32le(), 0x01020304u);
    EXPECT_EQ(*r.u64(), 0x1122334455667788u);
    EXPECT_EQ(*r.f64(), -2.5);
    EXPECT_TRUE(r.isAtEnd());
    EXPECT_EQ(r.remaining(), 0);
}

TEST(ByteReader, FailedReadsKeepTheOffset) {
    ByteReader r(hex("010203"));
    // The failed four-byte read leaves all three bytes for the u24 below.
    EXPECT_EQ(r.u32().error(), ByteReaderError::outOfBounds());
    EXPECT_EQ(r.offset(), 0);
    EXPECT_EQ(*r.u24(), 0x010203u);
    EXPECT_TRUE(r.isAtEnd());
    EXPECT_FALSE(r.u8());
    EXPECT_FALSE(r.peekU8());
    // Taking zero bytes succeeds even at the end.
    EXPECT_EQ(r.take(0)->size(), 0u);
    EXPECT_FALSE(r.take(1));
    EXPECT_EQ(r.offset(), 3);
}

TEST(ByteReader, TakeSkipAndPeek) {
    ByteReader r(hex("0a0b0c0d"));
    // A negative count is an error, not a step back.
    EXPECT_FALSE(r.take(-1));
    EXPECT_FALSE(r.skip(-1));
    EXPECT_EQ(*r.peekU8(), 0x0A);
    EXPECT_EQ(*r.peekU8(), 0x0A);
    EXPECT_EQ(r.offset(), 0);
    EXPECT_EQ(*r.take(2), hex("0a0b"));
    EXPECT_TRUE(r.skip(1));
    EXPECT_FALSE(r.skip(2));
    EXPECT_EQ(r.offset(), 3);
}

TEST(ByteReader, SecondWordOfU64MayBeMissing) {
    ByteReader r(hex("0102030405"));
    // The first four-byte word is read and moves the offset to 4, then only one byte is left for
    // the second. A failed u64 can therefore leave the reader part-way.
    EXPECT_FALSE(r.u64());
    EXPECT_EQ(r.offset(), 4);
}

TEST(Hex, Text) {
    EXPECT_EQ(hexString(hex("00ff10")), "00ff10");
    EXPECT_EQ(hexString(std::vector<std::uint8_t>{}), "");
    struct Case {
        const char* text;
        std::optional<std::vector<std::uint8_t>> expected;
    };
    const Case cases[] = {
        {"0a 0B\n0c", std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C}},
        {"abc", std::nullopt},
        {"zz", std::nullopt},
        {"", std::vector<std::uint8_t>{}},
        {" \t\n", std::vector<std::uint8_t>{}},
        {"+f", std::vector<std::uint8_t>{0x0F}},
        {"-0", std::vector<std::uint8_t>{0x00}},
        {"-1", std::nullopt},
        {"0a\u00A0\u30000b", std::vector<std::uint8_t>{0x0A, 0x0B}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesFromHex(c.text), c.expected) << c.text;
}

} // namespace
} // namespace divezuz
