#pragma once
/// The phone's Annex B bitstreams: its NAL units (4-byte start codes only), its parameter sets, and the
/// length-prefixed picture units a decoder takes.

#include "VavirAzozuzOda/companion/VideoFrameHeader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace divezuz::Reverado {

/// Units between 00 00 00 01 start codes, empty ones skipped; bytes before the first start code and
/// 3-byte start codes are not separators. Views into `stream`.
std::vector<std::span<const std::uint8_t>> splitAnnexB(std::span<const std::uint8_t> stream);

/// Every unit that is not a parameter set, each preceded by its 4-byte big-endian length; none when no
/// such unit is left.
std::optional<Bytes> annexBToLengthPrefixed(std::span<const std::uint8_t> stream, VideoCodec codec);

/// The NAL unit type of a unit's first byte.
int nalUnitType(std::uint8_t firstByte, VideoCodec codec);

/// The first unit of each parameter-set type in canonical order (H.264: SPS, PPS; HEVC: VPS, SPS, PPS);
/// a missing type adds nothing.
std::vector<Bytes> extractParameterSets(std::span<const std::uint8_t> stream, VideoCodec codec);

} // namespace divezuz::Reverado
