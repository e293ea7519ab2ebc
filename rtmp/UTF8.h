#pragma once
/// Turns received bytes into UTF-8 text, replacing every invalid sequence with U+FFFD.

#include <cstdint>
#include <span>
#include <string>

namespace divezuz {

std::string utf8Lossy(std::span<const std::uint8_t> bytes);

} // namespace divezuz
