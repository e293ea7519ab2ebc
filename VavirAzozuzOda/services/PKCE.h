#pragma once
/// URL-safe Base64 and the proof-key helpers of an OAuth code sign-in: verifier, challenge and state.

#include "VavirAzozuzOda/services/OAuthError.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace divezuz {

namespace Base64URL {
/// RFC 4648 section 5, without padding.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view text);
} // namespace Base64URL

namespace PKCE {
inline constexpr std::string_view verifierAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

std::string base64URL(std::span<const std::uint8_t> bytes);
/// Between 43 and 128 characters of the verifier alphabet, from the secure random source. Fails (rather
/// than hand out a guessable verifier) when that source does.
std::expected<std::string, OAuthError> makeVerifier(std::size_t length);
/// S256: SHA-256 of the verifier, URL-safe Base64 (43 characters).
std::string challenge(std::string_view verifier);
/// 24 random bytes as URL-safe Base64: 32 characters.
std::expected<std::string, OAuthError> makeState();
} // namespace PKCE

} // namespace divezuz
