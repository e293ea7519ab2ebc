/*
 * Packs parameter sets into the header that tells a decoder how to read length-prefixed video.
 * Both builders copy the sets unchanged, escape bytes included, and parse an unescaped copy of the
 * first SPS to fill in chroma format and bit depths. The bit reader must consume the SPS fields in
 * exact bitstream order, because one skipped field shifts all later ones. Its failure flag stays
 * set, so one check after the last read covers the whole parse.
 */
#include "VavirAzozuzOda/encoding/DecoderConfigurationRecord.h"

#include "VavirAzozuzOda/encoding/AnnexB.h"

namespace divezuz::DecoderConfigurationRecord {

namespace {

/// Reads the bits of an unescaped parameter set; reading past the end marks it failed.
class BitReader {
public:
    explicit BitReader(const Bytes& data) : data_(data) {}

    // Takes the most significant bit first. A read past the end returns 0, which looks like a real
    // value, so callers must check failed() before using results.
    std::uint64_t bits(int count) {
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= data_.size() * 8) {
                failed_ = true;
                return 0;
            }
            v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
            ++pos_;
        }
        return v;
    }
    /// Exp-Golomb unsigned.
    std::uint64_t ue() {
        int zeros = 0;
        while (!failed_ && bits(1) == 0) {
            // A prefix of more than 31 zeros is treated as damaged data, which also keeps the
            // shift below within range.
            if (++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        // For the bits 00101 there are two zeros, then the marker 1, then 01: (4 − 1) + 1 = 4. A
        // lone 1 bit gives 0.
        return ((std::uint64_t{1} << zeros) - 1) + bits(zeros);
    }
    void skip(int count) { bits(count); }
    bool failed() const { return failed_; }

private:
    const Bytes& data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Big-endian, so 300 is written as 01 2C.
void put16(Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Profiles whose SPS carries chroma format and bit depths right after its id. In other profiles
// different fields sit there, so avc must not parse them.
bool isHighProfile(std::uint8_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<Bytes> avc(const std::vector<Unit>& sps, const std::vector<Unit>& pps) {
    if (sps.empty() || pps.empty() || sps.front().size() < 4) return std::nullopt;
    const Unit first = sps.front();
    // Version 1, then the profile, compatibility and level bytes that follow the NAL header. 0xFF
    // is six reserved ones plus 3, the length size minus one, matching the 4-byte prefix of
    // appendLengthPrefixed. 0xE0 sets three reserved ones above the SPS count.
    Bytes out = {1, first[1], first[2], first[3], 0xFF, static_cast<std::uint8_t>(0xE0 | sps.size())};
    for (Unit u : sps) {
        put16(out, u.size());
        out.insert(out.end(), u.begin(), u.end());
    }
    out.push_back(static_cast<std::uint8_t>(pps.size()));
    for (Unit u : pps) {
        put16(out, u.size());
        out.insert(out.end(), u.begin(), u.end());
    }
    if (isHighProfile(first[1])) {
        // Drops the one-byte NAL header, so the reader starts at the profile byte.
        Bytes rbsp = AnnexB::unescape(first.subspan(1));
        BitReader r(rbsp);
        r.skip(24); // profile, constraint flags, level
        r.ue();     // seq_parameter_set_id
        auto chromaFormat = r.ue();
        // Format 3 (4:4:4) has one extra bit, the separate colour plane flag, before the depths.
        if (chromaFormat == 3) r.skip(1);
        auto lumaDepth = r.ue();
        auto chromaDepth = r.ue();
        if (r.failed()) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(0xFC | (chromaFormat & 3)));
        // Depths are stored minus 8 under five reserved ones: 8-bit video gives 0xF8 and 10-bit
        // gives 0xFA.
        out.push_back(static_cast<std::uint8_t>(0xF8 | (lumaDepth & 7)));
        out.push_back(static_cast<std::uint8_t>(0xF8 | (chromaDepth & 7)));
        out.push_back(0); // no SPS extensions
    }
    return out;
}

std::optional<Bytes> hevc(const std::vector<Unit>& vps, const std::vector<Unit>& sps,
                          const std::vector<Unit>& pps) {
    if (vps.empty() || sps.empty() || pps.empty() || sps.front().size() < 3) return std::nullopt;
    Bytes rbsp = AnnexB::unescape(sps.front().subspan(2)); // after the 2-byte NAL header
    BitReader r(rbsp);
    r.skip(4); // sps_video_parameter_set_id
    const auto maxSubLayersMinus1 = static_cast<int>(r.bits(3));
    const auto temporalIdNesting = r.bits(1);
    // General profile_tier_level: 2 + 1 + 5 bits, 32 compatibility flags, 48 constraint flags, level.
    const auto profileSpaceTierIdc = r.bits(8);
    const auto compatibility = r.bits(32);
    const auto constraints = r.bits(48);
    const auto level = r.bits(8);
    int subProfilePresent[8] = {};
    int subLevelPresent[8] = {};
    // The presence flags of all sub-layers come before any sub-layer data, so they are collected
    // first and used in the second loop.
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        subProfilePresent[i] = static_cast<int>(r.bits(1));
        subLevelPresent[i] = static_cast<int>(r.bits(1));
    }
    // Once there is any sub-layer, the flags are padded to eight pairs. With two sub-layers, 4
    // bits are read and 12 skipped, 16 in all.
    if (maxSubLayersMinus1 > 0)
        for (int i = maxSubLayersMinus1; i < 8; ++i)
            r.skip(2);
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        // A sub-layer profile repeats the general layout without the level: 2 + 1 + 5 + 32 + 48 =
        // 88 bits. Its level takes another 8.
        if (subProfilePresent[i]) r.skip(88);
        if (subLevelPresent[i]) r.skip(8);
    }
    r.ue(); // sps_seq_parameter_set_id
    const auto chromaFormat = r.ue();
    if (chromaFormat == 3) r.skip(1);
    r.ue();          // width
    r.ue();          // height
    if (r.bits(1)) { // conformance window
        r.ue();
        r.ue();
        r.ue();
        r.ue();
    }
    const auto lumaDepth = r.ue();
    const auto chromaDepth = r.ue();
    if (r.failed()) return std::nullopt;

    Bytes out;
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(profileSpaceTierIdc));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(compatibility >> shift));
    for (int shift = 40; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(constraints >> shift));
    out.push_back(static_cast<std::uint8_t>(level));
    put16(out, 0xF000);  // no minimum spatial segmentation
    out.push_back(0xFC); // parallelism unknown
    out.push_back(static_cast<std::uint8_t>(0xFC | (chromaFormat & 3)));
    out.push_back(static_cast<std::uint8_t>(0xF8 | (lumaDepth & 7)));
    out.push_back(static_cast<std::uint8_t>(0xF8 | (chromaDepth & 7)));
    put16(out, 0); // average frame rate unspecified
    // Packs the number of temporal layers, the nesting flag and the length size minus one. A
    // single nested layer gives 8 + 4 + 3 = 0x0F.
    out.push_back(static_cast<std::uint8_t>(((maxSubLayersMinus1 + 1) << 3) | (temporalIdNesting << 2) | 3));
    out.push_back(3); // arrays: VPS, SPS, PPS
    auto array = [&](std::uint8_t type, const std::vector<Unit>& units) {
        out.push_back(static_cast<std::uint8_t>(0x80 | type)); // complete: no other sets in band
        put16(out, units.size());
        for (Unit u : units) {
            put16(out, u.size());
            out.insert(out.end(), u.begin(), u.end());
        }
    };
    // 32, 33 and 34 are the HEVC NAL unit types; the top bit set in array makes them A0, A1 and
    // A2.
    array(32, vps);
    array(33, sps);
    array(34, pps);
    return out;
}

} // namespace divezuz::DecoderConfigurationRecord
