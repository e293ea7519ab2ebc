/*
 * Makes the one-time values of a code sign-in. The verifier and the state come from the secure
 * random source, and its failure is returned as an error; the challenge is computed from the
 * verifier alone. A caller must keep the verifier, as it cannot be recovered from the challenge.
 */
#include "VavirAzozuzOda/services/PKCE.h"

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Crypto.h"

#include <algorithm>
#include <vector>

namespace divezuz {

std::string Base64URL::encode(std::span<const std::uint8_t> bytes) {
    return base64UrlEncode(bytes);
}

std::string Base64URL::encode(std::string_view text) {
    return base64UrlEncode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string PKCE::base64URL(std::span<const std::uint8_t> bytes) {
    return Base64URL::encode(bytes);
}

std::expected<std::string, OAuthError> PKCE::makeVerifier(std::size_t length) {
    // A length out of range is adjusted, not refused: 10 becomes 43 and 200 becomes 128.
    const std::size_t n = std::clamp<std::size_t>(length, 43, 128);
    std::vector<std::uint8_t> bytes(n);
    if (!secureRandomBytes(bytes))
        return std::unexpected(OAuthError::of(OAuthError::Kind::randomUnavailable));
    std::string verifier;
    verifier.reserve(n);
    for (auto b : bytes)
        verifier += verifierAlphabet[b % verifierAlphabet.size()];
    return verifier;
}

std::string PKCE::challenge(std::string_view verifier) {
    return Base64URL::encode(
        sha256({reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()}));
}

std::expected<std::string, OAuthError> PKCE::makeState() {
    // 24 bytes are 192 bits, which at 6 bits a character fill exactly 32 characters.
    std::uint8_t bytes[24];
    if (!secureRandomBytes(bytes))
        return std::unexpected(OAuthError::of(OAuthError::Kind::randomUnavailable));
    return Base64URL::encode(bytes);
}

} // namespace divezuz
