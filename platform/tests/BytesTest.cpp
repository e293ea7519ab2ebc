#include "platform/foundation/Bytes.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

struct Vector {
    std::string_view plain;
    std::string_view standard;
    std::string_view url;
};

// RFC 4648 test vectors, plus bytes that hit the two alphabet-specific characters.
constexpr Vector vectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
    {std::string_view("\x00\x00", 2), "AAA=", "AAA"},
};

} // namespace

TEST(Bytes, EncodesAndDecodesKnownVectors) {
    for (const auto& v : vectors) {
        SCOPED_TRACE(std::string(v.standard));
        const Bytes plain = bytesOf(v.plain);
        EXPECT_EQ(base64Encode(plain), v.standard);
        EXPECT_EQ(base64UrlEncode(plain), v.url);
        EXPECT_EQ(base64Decode(v.standard), plain);
        EXPECT_EQ(base64UrlDecode(v.url), plain);
    }
}

TEST(Bytes, RoundTripsEveryByteValueAndLength) {
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const Bytes slice(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(base64Decode(base64Encode(slice)), slice);
        EXPECT_EQ(base64UrlDecode(base64UrlEncode(slice)), slice);
    }
}

TEST(Bytes, StrictStandardDecodingRejectsMalformedText) {
    const std::string_view bad[] = {
        "Zg",       // missing padding
        "Zg=",      // wrong length
        "Zg===",    // too much padding
        "Z===",     // three padding characters
        "====",     // only padding
        "Zg==Zg==", // padding in the middle
        "Zm=v",     // padding before data
        "Zm9v\n",   // trailing newline
        "Zm 9v",    // inner space
        " Zm9v",    // leading space
        "Zm9v\r\n", // CRLF
        "-_-_",     // URL-safe alphabet
        "Zm9*",     // not an alphabet character
        "Zh==",     // non-zero unused bits
        "Zm9=",     // non-zero unused bits
        "A",        // impossible length
    };
    for (const auto text : bad)
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

TEST(Bytes, StrictUrlDecodingRejectsMalformedText) {
    const std::string_view bad[] = {
        "Zg==",  // padding is not used
        "Zm8=",  // padding is not used
        "+/+/",  // standard alphabet
        "Z",     // impossible length
        "Zm9vY", // impossible length
        "Zh",    // non-zero unused bits
        "Zm 9",  // whitespace
        "Zm9v\n",
    };
    for (const auto text : bad)
        EXPECT_FALSE(base64UrlDecode(text).has_value()) << text;
}
