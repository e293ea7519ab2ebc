/*
 * Writes and reads the fixed header that precedes each payload, with both of its numbers going
 * through one pair of big-endian helpers so the two directions agree.
 */
#include "VavirAzozuzOda/companion/ReveradoFrame.h"

namespace divezuz::Reverado {

namespace {
std::uint32_t readU32(std::span<const std::uint8_t> b) {
    // Bytes 00 00 01 02 read as 258.
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}
void appendU32(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
} // namespace

Bytes encodeFrame(FrameType type, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(headerLength + payload.size());
    appendU32(out, static_cast<std::uint32_t>(type));
    appendU32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<FrameHeader> parseHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < headerLength) return std::nullopt;
    const std::uint32_t type = readU32(bytes.first(4));
    // Checked before the cast below, so a FrameHeader never holds a type outside the enumeration.
    // FrameReassembler takes a refusal here as its signal to slide on by one byte.
    if (type < 1 || type > 4) return std::nullopt;
    const std::uint32_t length = readU32(bytes.subspan(4, 4));
    if (length > maxPayloadLength) return std::nullopt;
    return FrameHeader{static_cast<FrameType>(type), length};
}

} // namespace divezuz::Reverado
