#pragma once
/// Builds the avcC and hvcC decoder configuration records from an encoder's parameter sets.

#include "platform/foundation/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace divezuz::DecoderConfigurationRecord {

using Unit = std::span<const std::uint8_t>;

/// AVCDecoderConfigurationRecord with 4-byte lengths; none without an SPS and a PPS or when the
/// SPS cannot be read.
std::optional<Bytes> avc(const std::vector<Unit>& sps, const std::vector<Unit>& pps);

/// HEVCDecoderConfigurationRecord with 4-byte lengths; none without a VPS, an SPS and a PPS or when
/// the SPS cannot be read.
std::optional<Bytes> hevc(const std::vector<Unit>& vps, const std::vector<Unit>& sps,
                          const std::vector<Unit>& pps);

} // namespace divezuz::DecoderConfigurationRecord
