/*
 * Checks the byte-level steps between an H.264 or HEVC start-code stream and its length-prefixed
 * form: splitting into units, prefixing, unescaping, and building the configuration record from
 * parameter sets.
 */
#include "VavirAzozuzOda/encoding/AnnexB.h"
#include "VavirAzozuzOda/encoding/DecoderConfigurationRecord.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {
// Copies the units into owned vectors so that they can be compared by value.
std::vector<Bytes> units(const Bytes& stream) {
    std::vector<Bytes> out;
    for (auto u : AnnexB::split(stream))
        out.emplace_back(u.begin(), u.end());
    return out;
}
} // namespace

TEST(AnnexB, SplitsOnThreeAndFourByteStartCodes) {
    EXPECT_EQ(units({0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5}),
              (std::vector<Bytes>{{0x67, 1, 2}, {0x68, 3}, {0x65, 4, 5}}));
    EXPECT_EQ(units({0, 0, 1, 0, 0, 1, 0x41, 9}), (std::vector<Bytes>{{0x41, 9}})); // empty unit skipped
    EXPECT_TRUE(units({}).empty());
    EXPECT_TRUE(units({0x65, 1, 2}).empty()); // no start code, nothing to take
}

TEST(AnnexB, LengthPrefixAndUnescape) {
    Bytes out;
    AnnexB::appendLengthPrefixed(out, Bytes{0x65, 1, 2});
    EXPECT_EQ(out, (Bytes{0, 0, 0, 3, 0x65, 1, 2}));
    // A 3 after two zeros is dropped and the zero count starts again. The final 3 has just one
    // zero since the last dropped byte, so it stays.
    EXPECT_EQ(AnnexB::unescape(Bytes{1, 0, 0, 3, 1, 0, 0, 3, 0, 3}), (Bytes{1, 0, 0, 1, 0, 0, 0, 3}));
}

TEST(DecoderConfigurationRecord, RefusesMissingOrUnreadableParameterSets) {
    const Bytes sps = {0x67, 0x64, 0x00, 0x1F}; // High profile but cut off before its chroma format
    const Bytes pps = {0x68, 0xEE, 0x3C, 0x80};
    EXPECT_FALSE(DecoderConfigurationRecord::avc({}, {pps}));
    EXPECT_FALSE(DecoderConfigurationRecord::avc({sps}, {pps}));
    const Bytes baseline = {0x67, 0x42, 0xC0, 0x1E, 0xDA};
    auto record = DecoderConfigurationRecord::avc({baseline}, {pps});
    ASSERT_TRUE(record);
    // The profile, compatibility and level bytes come from the set itself (0x42, 0xC0, 0x1E). Each
    // set follows its two-byte length: 0, 5 for the first and 0, 4 for the second.
    EXPECT_EQ(*record, (Bytes{1,    0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0,    5,    0x67, 0x42,
                              0xC0, 0x1E, 0xDA, 1,    0,    4,    0x68, 0xEE, 0x3C, 0x80}));
    EXPECT_FALSE(DecoderConfigurationRecord::hevc({}, {Bytes{0x42, 0x01, 0x01}}, {Bytes{0x44, 0x01}}));
    // Here the lists are filled, but the second set ends before its profile data.
    EXPECT_FALSE(DecoderConfigurationRecord::hevc({Bytes{0x40, 0x01}}, {Bytes{0x42, 0x01, 0x01}},
                                                  {Bytes{0x44, 0x01}}));
}
