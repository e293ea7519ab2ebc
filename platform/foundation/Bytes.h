#pragma once

/// Raw byte buffers and their base64 text forms (standard with padding, and URL-safe without).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

using Bytes = std::vector<std::uint8_t>;

/// Standard alphabet (+ /), padded with '=' to a multiple of four characters.
std::string base64Encode(std::span<const std::uint8_t> data);

/// Strict: only the standard alphabet, a length that is a multiple of four, at most two '=' and
/// only at the end, zero bits in the unused part of the last character, no whitespace.
std::optional<Bytes> base64Decode(std::string_view text);

/// URL-safe alphabet (- _), no padding.
std::string base64UrlEncode(std::span<const std::uint8_t> data);

/// Strict URL-safe decoding: no padding, no standard-alphabet characters, no whitespace, no
/// impossible lengths (length % 4 == 1), zero unused bits.
std::optional<Bytes> base64UrlDecode(std::string_view text);

} // namespace divezuz
