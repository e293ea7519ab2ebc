/*
 * Checks the SHA-1 and SHA-256 functions against published digests and the random source for
 * filled, differing buffers. Text goes through spanOf into a digest function, and hex turns the
 * resulting bytes into the notation the expected values are written in.
 */
#include "platform/foundation/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace divezuz;

namespace {

// Writes the high four bits of each byte before the low four, so 0xa9 becomes "a9" and a digest of
// N bytes gives 2·N lower-case characters.
template <std::size_t N> std::string hex(const std::array<std::uint8_t, N>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The span only borrows the characters, so the text behind it must outlive the digest call.
std::span<const std::uint8_t> spanOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct KnownAnswer {
    std::string_view input;
    std::string_view sha1;
    std::string_view sha256;
};

// FIPS 180 examples.
constexpr KnownAnswer answers[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

} // namespace

// The inputs cover an empty message, a short one and one of 56 bytes, whose padding no longer fits
// its 64-byte block and spills into a second.
TEST(Crypto, DigestsMatchKnownAnswers) {
    for (const auto& a : answers) {
        SCOPED_TRACE(std::string(a.input));
        EXPECT_EQ(hex(sha1(spanOf(a.input))), a.sha1);
        EXPECT_EQ(hex(sha256(spanOf(a.input))), a.sha256);
    }
}

// A million bytes are exactly 15,625 blocks of 64, so the padding takes up a block of its own.
TEST(Crypto, DigestOfMillionAs) {
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(hex(sha1(spanOf(million))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(hex(sha256(spanOf(million))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Crypto, SecureRandomFillsWholeBufferAndDiffersBetweenCalls) {
    std::vector<std::uint8_t> first(4096), second(4096);
    ASSERT_TRUE(secureRandomBytes(first));
    ASSERT_TRUE(secureRandomBytes(second));
    EXPECT_NE(first, second);
    // A buffer left partly unfilled would show a long run of zeros at its end.
    std::size_t trailingZeros = 0;
    // Both vectors start out zeroed, so bytes that were never written would still be 0 here.
    for (auto it = first.rbegin(); it != first.rend() && *it == 0; ++it)
        ++trailingZeros;
    // Random data ends in eight zero bytes with a chance of 1 in 2^64.
    EXPECT_LT(trailingZeros, 8u);
    std::vector<std::uint8_t> empty;
    EXPECT_TRUE(secureRandomBytes(empty));
}
