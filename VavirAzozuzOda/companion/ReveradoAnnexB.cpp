/*
 * Splits a start-code-delimited stream into views of its units, then serves two uses from that one
 * split: picture units rewritten with length prefixes, and parameter sets copied out on their own.
 * A unit's first byte decides, by codec, which of the two it belongs to.
 */
#include "VavirAzozuzOda/companion/ReveradoAnnexB.h"

#include "VavirAzozuzOda/encoding/AnnexB.h"

#include <array>

namespace divezuz::Reverado {

namespace {

// Reads four bytes without a bounds check, so callers keep i + 3 below the size.
bool startCodeAt(std::span<const std::uint8_t> s, std::size_t i) {
    return s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1;
}

std::span<const int> parameterSetTypes(VideoCodec codec) {
    static constexpr std::array<int, 2> avc = {7, 8};
    static constexpr std::array<int, 3> hevc = {32, 33, 34};
    if (codec == VideoCodec::h264) return avc;
    return hevc;
}

bool isParameterSet(int type, VideoCodec codec) {
    for (int t : parameterSetTypes(codec))
        if (t == type) return true;
    return false;
}

} // namespace

int nalUnitType(std::uint8_t firstByte, VideoCodec codec) {
    // H.264 keeps the low five bits, so 0x67 gives 7; HEVC keeps the six bits above the lowest, so
    // 0x40 gives 32.
    return codec == VideoCodec::h264 ? firstByte & 0x1F : (firstByte >> 1) & 0x3F;
}

std::vector<std::span<const std::uint8_t>> splitAnnexB(std::span<const std::uint8_t> stream) {
    std::vector<std::span<const std::uint8_t>> units;
    const std::size_t n = stream.size();
    if (n < 4) return units;
    std::size_t i = 0;
    while (i + 3 < n) {
        if (!startCodeAt(stream, i)) {
            ++i;
            continue;
        }
        const std::size_t start = i + 4;
        // A start code that ends the stream has no unit behind it.
        if (start >= n) break;
        std::size_t end = n;
        for (std::size_t j = start; j + 4 <= n; ++j) {
            if (startCodeAt(stream, j)) {
                end = j;
                break;
            }
        }
        if (end > start) units.push_back(stream.subspan(start, end - start));
        // Resumes on the start code that closed this unit, or at n, which ends the loop.
        i = end;
    }
    return units;
}

std::optional<Bytes> annexBToLengthPrefixed(std::span<const std::uint8_t> stream, VideoCodec codec) {
    Bytes out;
    out.reserve(stream.size());
    for (auto unit : splitAnnexB(stream)) {
        // Reading unit[0] relies on splitAnnexB never returning an empty unit.
        if (isParameterSet(nalUnitType(unit[0], codec), codec)) continue;
        AnnexB::appendLengthPrefixed(out, unit);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::vector<Bytes> extractParameterSets(std::span<const std::uint8_t> stream, VideoCodec codec) {
    const auto units = splitAnnexB(stream);
    std::vector<Bytes> sets;
    // Looping over types first fixes the output order, whatever order the stream used.
    for (int type : parameterSetTypes(codec)) {
        for (auto unit : units) {
            if (nalUnitType(unit[0], codec) != type) continue;
            sets.emplace_back(unit.begin(), unit.end());
            break;
        }
    }
    return sets;
}

} // namespace divezuz::Reverado
