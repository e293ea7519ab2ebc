/*
 * Pins the AMF0 codec from both sides: values are encoded and compared as hex, hand-written hex is
 * decoded and compared as values, and a mixed list goes through both. Failures are compared as
 * whole errors, kind and marker byte together. Two tests sit on either side of the nesting limit,
 * and the last covers lookup and equality, on which the other comparisons rely.
 */
#include "rtmp/AMF0.h"
#include "rtmp/Hex.h"
#include "rtmp/tests/TestBytes.h"

#include <cmath>
#include <gtest/gtest.h>

namespace divezuz {
namespace {

using testing::hex;
using V = AMF0Value;

std::string encodeHex(const V& v) {
    return hexString(AMF0::encode(std::vector<V>{v}));
}

TEST(AMF0, EncodesEachMarker) {
    struct Case {
        V value;
        const char* expected;
    };
    // An object ends with an empty key, 0000, and the marker 09; a strict array has a count and no
    // terminator; an ECMA array has both. The date's zone follows its double as a signed 16-bit
    // number, so -60 is ffc4.
    const Case cases[] = {
        {V::number(1.0), "003ff0000000000000"},
        {V::boolean(true), "0101"},
        {V::boolean(false), "0100"},
        {V::string("ab"), "02"
                          "0002"
                          "6162"},
        {V::longString("A"), "0c"
                             "00000001"
                             "41"},
        {V::null(), "05"},
        {V::undefined(), "06"},
        {V::object({}), "03000009"},
        {V::object({{"a", V::null()}}), "03"
                                        "0001"
                                        "61"
                                        "05"
                                        "000009"},
        {V::ecmaArray({{"k", V::number(0)}}), "08"
                                              "00000001"
                                              "0001"
                                              "6b"
                                              "000000000000000000"
                                              "000009"},
        {V::strictArray({V::null(), V::boolean(true)}), "0a"
                                                        "00000002"
                                                        "05"
                                                        "0101"},
        {V::date(1.0, -60), "0b"
                            "3ff0000000000000"
                            "ffc4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeHex(c.value), c.expected);
    EXPECT_TRUE(AMF0::encode({}).empty());
}

TEST(AMF0, LongTexts) {
    // Ten hex digits cover the marker and a four-byte length; the short form needs only six.
    auto at = [](std::size_t n) { return encodeHex(V::string(std::string(n, 'x'))).substr(0, 10); };
    EXPECT_EQ(at(65535).substr(0, 6), "02ffff");
    EXPECT_EQ(at(65536), "0c00010000");
    // A key has no long form, so 70000 characters are cut to the 65535 that a two-byte length can
    // hold. Marker, length, key, null value and three-byte end add up to 65542 bytes.
    std::vector<V> key{V::object({{std::string(70000, 'k'), V::null()}})};
    auto bytes = AMF0::encode(key);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes.size(), 1 + 2 + 65535 + 1 + 3u);
}

TEST(AMF0, RoundTrips) {
    std::vector<V> values = {
        V::number(-0.5),
        V::boolean(true),
        V::string("h\u00e9llo"),
        V::longString("long"),
        V::string(std::string(70000, 'z')), // comes back as a long string
        V::object({{"code", V::string("NetStream.Publish.Start")}, {"", V::number(3)}}),
        V::ecmaArray(
            {{"width", V::number(1920)}, {"nested", V::object({{"x", V::strictArray({V::null()})}})}}),
        V::strictArray({V::undefined(), V::date(1e12, 120)}),
        V::null(),
        V::undefined(),
    };
    auto decoded = AMF0::decodeAll(AMF0::encode(values));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Equality tells the two string kinds apart, so the text that was written with the long
        // marker must be compared with a long string.
        if (i == 4) {
            EXPECT_EQ((*decoded)[i], V::longString(std::string(70000, 'z')));
            continue;
        }
        EXPECT_EQ((*decoded)[i], values[i]) << i;
    }
}

TEST(AMF0, DecodesMarkersItNeverWrites) {
    struct Case {
        const char* bytes;
        V expected;
    };
    // The ECMA array claims 5 pairs and holds none: the end marker decides, not the count. An
    // empty key ends an object only when 09 follows it. Marker 07 uses up its two index bytes and
    // yields null, and marker 10 drops the class name. Boolean byte 07 counts as true.
    const Case cases[] = {
        {"08 00000005 000009", V::ecmaArray({})},
        {"03 0000 05 000009", V::object({{"", V::null()}})},
        {"07 0001", V::null()},
        {"0d", V::undefined()},
        {"0f 00000001 41", V::longString("A")},
        {"10 0001 58 000009", V::object({})},
        {"01 07", V::boolean(true)},
        {"02 0001 ff", V::string("\uFFFD")},
        {"02 0003 61 e2 82", V::string("a\uFFFD")},
    };
    for (const auto& c : cases) {
        auto decoded = AMF0::decodeAll(hex(c.bytes));
        ASSERT_TRUE(decoded) << c.bytes;
        ASSERT_EQ(decoded->size(), 1u) << c.bytes;
        EXPECT_EQ(decoded->front(), c.expected) << c.bytes;
    }
}

TEST(AMF0, DecodeErrors) {
    using K = AMF0DecodeError::Kind;
    struct Case {
        std::string bytes;
        AMF0DecodeError expected;
    };
    // Builds one array more than the limit, each with a single element, around a null.
    std::string deep;
    for (int i = 0; i <= AMF0::maxDepth; ++i)
        deep += "0a00000001";
    deep += "05";
    // An unsupported marker puts its byte in the error; the other kinds hold 0.
    const Case cases[] = {
        {"04", {K::unsupportedMarker, 0x04}},
        {"09", {K::unsupportedMarker, 0x09}},
        {"0e", {K::unsupportedMarker, 0x0E}},
        {"11", {K::unsupportedMarker, 0x11}},
        {"ff", {K::unsupportedMarker, 0xFF}},
        {"02000541 42", {K::truncated, 0}},
        {"03 0001 61 05", {K::truncated, 0}},
        {"00 3ff0", {K::truncated, 0}},
        {"0a ee6b2800 05 05", {K::truncated, 0}}, // claims 4,000,000,000 elements
        {"05 0b 0000", {K::truncated, 0}},        // an error after a good value discards it
        {deep, {K::tooDeep, 0}},
    };
    for (const auto& c : cases) {
        auto decoded = AMF0::decodeAll(hex(c.bytes));
        ASSERT_FALSE(decoded) << c.bytes;
        EXPECT_EQ(decoded.error(), c.expected) << c.bytes;
    }
    // Reading one value needs at least a marker, so an empty reader is truncated, whereas decoding
    // all of an empty input succeeds with no values.
    ByteReader empty(std::vector<std::uint8_t>{});
    EXPECT_EQ(AMF0::read(empty).error().kind, K::truncated);
    EXPECT_TRUE(AMF0::decodeAll({})->empty());
}

TEST(AMF0, NestingUpToTheLimitDecodes) {
    std::string nested;
    for (int i = 0; i < AMF0::maxDepth; ++i)
        nested += "0a00000001";
    nested += "05";
    EXPECT_TRUE(AMF0::decodeAll(hex(nested)));
}

TEST(AMF0Value, AccessorsAndEquality) {
    // With duplicate keys the lookup returns the first. A missing key, or a lookup on a string,
    // gives a null pointer.
    auto obj = V::object({{"code", V::string("first")}, {"code", V::string("second")}, {"n", V::number(2)}});
    EXPECT_EQ(*obj["code"]->stringValue(), "first");
    EXPECT_EQ(obj["missing"], nullptr);
    EXPECT_EQ(*obj["n"]->numberValue(), 2.0);
    EXPECT_EQ(V::string("x")["code"], nullptr);
    EXPECT_EQ(*V::longString("t").stringValue(), "t");
    EXPECT_FALSE(V::number(1).stringValue());
    // NaN differs from itself here too, so a value holding one can't be checked by equality.
    EXPECT_NE(V::number(NAN), V::number(NAN));
    EXPECT_NE(V::string("a"), V::longString("a"));
    EXPECT_NE(V::object({}), V::ecmaArray({}));
}

} // namespace
} // namespace divezuz
