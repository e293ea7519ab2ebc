/*
 * Builds, reads and prints 16-byte identifiers. Random and name-based creation both fill the raw
 * bytes first and then pass them through one helper that stamps the version and variant bits, so
 * the stamp must come last. Parsing and printing share the 8-4-4-4-12 layout, and neither checks
 * nor changes the version, so any 128-bit value survives the round trip through text.
 */
#include "platform/foundation/Uuid.h"

#include "platform/foundation/Crypto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace divezuz {

namespace {

// Only the top four bits of byte 6 and the top two of byte 8 change: for version 4, 0xAB in byte 6
// becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
void setVersionAndVariant(Uuid::ByteArray& bytes, std::uint8_t version) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random() {
    ByteArray bytes{};
    if (!secureRandomBytes(bytes)) {
        std::fputs("divezuz: the secure random source failed; cannot create identifiers\n", stderr);
        std::abort();
    }
    setVersionAndVariant(bytes, 4);
    return Uuid(bytes);
}

Uuid Uuid::nameBased(const Uuid& nameSpace, std::string_view name) {
    std::vector<std::uint8_t> input(nameSpace.bytes_.begin(), nameSpace.bytes_.end());
    input.insert(input.end(), name.begin(), name.end());
    const Sha1Digest digest = sha1(input);
    ByteArray bytes{};
    // A SHA-1 digest has 20 bytes; the identifier takes the first 16.
    std::memcpy(bytes.data(), digest.data(), bytes.size());
    setVersionAndVariant(bytes, 5);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    ByteArray bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Dash positions are odd-length gaps apart from even-length hex groups, so a pair never
        // straddles a dash.
        const int high = hexValue(text[i]);
        // Reading one ahead stays in range: the last pair starts at index 34 of 36.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>((high << 4) | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where parse
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 15];
    }
    return out;
}

} // namespace divezuz

std::size_t std::hash<divezuz::Uuid>::operator()(const divezuz::Uuid& uuid) const noexcept {
    // The bytes are already well mixed (random or SHA-1); fold them with FNV-1a so that
    // hand-written identifiers differing in any byte still spread.
    std::uint64_t h = 14695981039346656037ull;
    for (const auto b : uuid.bytes()) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}
