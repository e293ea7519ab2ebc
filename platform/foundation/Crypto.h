#pragma once

/// Secure random bytes and the SHA digests the studio needs (OpenSSL underneath).

#include <array>
#include <cstdint>
#include <span>

namespace divezuz {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha1Digest = std::array<std::uint8_t, 20>;

/// Fills `out` from the operating system's cryptographic random source. Returns false (and leaves
/// `out` zeroed) when the source cannot deliver; callers must not fall back to weaker randomness.
[[nodiscard]] bool secureRandomBytes(std::span<std::uint8_t> out);

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha1Digest sha1(std::span<const std::uint8_t> data);

} // namespace divezuz
