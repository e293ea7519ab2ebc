#include "platform/foundation/Crypto.h"

#include <algorithm>
#include <climits>

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace divezuz {

bool secureRandomBytes(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int length: fill large buffers in chunks.
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            std::fill(out.begin(), out.end(), 0);
            return false;
        }
        done += chunk;
    }
    return true;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest{};
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    Sha1Digest digest{};
    SHA1(data.data(), data.size(), digest.data());
    return digest;
}

} // namespace divezuz
