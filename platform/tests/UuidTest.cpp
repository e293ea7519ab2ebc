/*
 * Checks Uuid through its public interface: ids derived from a name or drawn at random, the text
 * form in both directions, ordering and hashing. Text goes in through parse, which gives an
 * optional, and comes back through uuidString in upper case. Two namespace ids are parsed once at
 * start-up and feed the name-based cases. The tests change no shared state, so their order does
 * not matter.
 */
#include "platform/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using namespace divezuz;

namespace {

const Uuid namespaceDNS = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const Uuid namespaceURL = *Uuid::parse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");

} // namespace

TEST(Uuid, NameBasedMatchesReferenceVectors) {
    // Values from Python's uuid.uuid5, which follows RFC 4122.
    struct Case {
        const Uuid* nameSpace;
        std::string_view name;
        std::string_view expected;
    };
    const Case cases[] = {
        {&namespaceDNS, "python.org", "886313E1-3B8A-5372-9B90-0C9AEE199E5D"},
        {&namespaceDNS, "www.example.com", "2ED6657D-E927-568B-95E1-2665A8AEA6A2"},
        {&namespaceURL, "https://example.com/", "DD2C1780-811A-5296-81C5-178A0EF488BC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Uuid::nameBased(*c.nameSpace, c.name).uuidString(), c.expected) << c.name;
    }
    // The two namespaces differ in a single bit, b810 against b811 in the first group, so equal
    // ids here would mean that the namespace bytes never reached the hash.
    EXPECT_NE(Uuid::nameBased(namespaceDNS, "a"), Uuid::nameBased(namespaceURL, "a"));
}

TEST(Uuid, RandomIsVersion4WithRfcVariantAndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid u = Uuid::random();
        // The version is the high half of byte 6, and the variant is the top two bits of byte 8,
        // which must read 10: 0xA7 & 0xC0 gives 0x80. In the text the version is character 14,
        // after 8 digits, a dash, 4 digits and a dash.
        EXPECT_EQ(u.bytes()[6] >> 4, 4);
        EXPECT_EQ(u.bytes()[8] & 0xC0, 0x80);
        const std::string text = u.uuidString();
        EXPECT_EQ(text[14], '4');
        // insert reports false for a value already in the set, so one repeat among the 1000 fails
        // here.
        EXPECT_TRUE(seen.insert(u).second);
    }
}

TEST(Uuid, TextRoundTripsUpperCaseAndParsesEitherCase) {
    const auto lower = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    const auto upper = Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    const auto mixed = Uuid::parse("6Ba7b810-9dAd-11D1-80b4-00C04fd430c8");
    ASSERT_TRUE(lower && upper && mixed);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(*lower, *mixed);
    EXPECT_EQ(lower->uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");
    const Uuid r = Uuid::random();
    // Compares an optional with a plain Uuid: an empty optional equals no value, so a failed parse
    // fails the check too.
    EXPECT_EQ(Uuid::parse(r.uuidString()), r);
}

TEST(Uuid, RejectsMalformedText) {
    // Several entries keep the valid length of 36 characters, so a length check alone cannot turn
    // them away. The sign case matters because number parsers such as strtoul accept a leading
    // plus.
    const std::string_view bad[] = {
        "",
        "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // short
        "6ba7b810-9dad-11d1-80b4-00c04fd430c80",  // long
        "6ba7b8109dad11d180b400c04fd430c8",       // no dashes
        "6ba7b810-9dad-11d1-80b400c04fd430c8-",   // dash misplaced
        "6ba7b81-09dad-11d1-80b4-00c04fd430c8",   // dash misplaced
        "6ba7b810_9dad_11d1_80b4_00c04fd430c8",   // wrong separators
        "6ba7b810-9dad-11d1-80b4-00c04fd430cg",   // not hex
        " 6ba7b810-9dad-11d1-80b4-00c04fd430c",   // leading space
        "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", // braces
        "6ba7b810-9dad-11d1-80b4-+0c04fd430c8",   // sign
    };
    for (const auto text : bad)
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
}

TEST(Uuid, OrdersByBytesAndHashesConsistently) {
    const auto a = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    const auto b = *Uuid::parse("00000000-0000-0000-0000-000000000002");
    // Sorts last by its first byte, 0x10, although its last byte is smaller than those of a and b:
    // comparison has to start at the front.
    const auto c = *Uuid::parse("10000000-0000-0000-0000-000000000000");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_GT(c, a);
    const std::set<Uuid> ordered{c, a, b};
    EXPECT_EQ(*ordered.begin(), a);
    EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(*Uuid::parse(a.uuidString())));
    EXPECT_NE(std::hash<Uuid>{}(a), std::hash<Uuid>{}(b));
}
