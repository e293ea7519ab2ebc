#pragma once
/// Splitting an encoder's start-code (Annex B) stream into NAL units and writing them length-prefixed.

#include "platform/foundation/Bytes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace divezuz::AnnexB {

/// The NAL units between start codes (3- or 4-byte), without the start codes; empty units skipped.
std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> stream);

/// Each unit preceded by its length as a 4-byte big-endian number.
void appendLengthPrefixed(Bytes& out, std::span<const std::uint8_t> unit);

/// The payload with emulation-prevention bytes (00 00 03) removed, for reading parameter sets.
Bytes unescape(std::span<const std::uint8_t> unit);

} // namespace divezuz::AnnexB
