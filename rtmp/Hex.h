#pragma once
/// Hexadecimal text for byte buffers: lower-case output, whitespace-tolerant input.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

/// Two lower-case digits per byte, no separators.
std::string hexString(std::span<const std::uint8_t> bytes);

/// Ignores Unicode white space anywhere; an odd digit count or a pair that is not a base-16 number gives
/// nothing. A pair is read like a general integer, so "+f" is 0x0F and "-0" is 0x00.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view text);

} // namespace divezuz
