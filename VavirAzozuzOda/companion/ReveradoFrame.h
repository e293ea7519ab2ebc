#pragma once
/// The phone link's wire frames: service constants, frame types, and writing and reading the 8-byte header.

#include "platform/foundation/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace divezuz::Reverado {

inline constexpr std::string_view serviceType = "_reverado._tcp";
inline constexpr std::string_view serviceDomain = "local.";

enum class FrameType : std::uint32_t {
    video = 1,
    control = 2,
    status = 3,
    audio = 4,
};

/// The largest payload a header may announce; anything longer is read as a corrupt header.
inline constexpr std::uint32_t maxPayloadLength = 64u << 20;
inline constexpr std::size_t headerLength = 8;

struct FrameHeader {
    FrameType type = FrameType::video;
    std::uint32_t length = 0;
    bool operator==(const FrameHeader&) const = default;
};

/// Type and length big-endian, then the payload. The payload must be shorter than 4 GiB.
Bytes encodeFrame(FrameType type, std::span<const std::uint8_t> payload);

/// The header at the front of `bytes`; none with fewer than 8 bytes, an unknown type or a length over
/// the limit.
std::optional<FrameHeader> parseHeader(std::span<const std::uint8_t> bytes);

/// How many 16-bit samples an audio payload carries (a trailing odd byte is not one).
inline std::size_t audioSampleCount(std::span<const std::uint8_t> payload) {
    return payload.size() / 2;
}

} // namespace divezuz::Reverado
