/*
 * Converts between bytes and hexadecimal text. Decoding works in two passes: the first copies the
 * text without its white space, the second turns each two characters into a byte. A single bad
 * pair rejects the whole input.
 */
#include "rtmp/Hex.h"

#include <algorithm>
#include <array>

namespace divezuz {

namespace {

// Unicode White_Space code points beyond ASCII, as UTF-8 sequences.
constexpr std::array<std::string_view, 17> wideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F"};
constexpr std::array<std::string_view, 2> moreWideSpaces = {"\u205F", "\u3000"};

// Returns how many bytes of white space the text starts with, or 0. The text must not be empty,
// because its first byte is read unchecked. Characters beyond ASCII take several bytes, so the
// caller has to skip the full length.
std::size_t whitespaceLength(std::string_view rest) {
    unsigned char c = static_cast<unsigned char>(rest[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    for (auto s : wideSpaces)
        if (rest.starts_with(s)) return s.size();
    for (auto s : moreWideSpaces)
        if (rest.starts_with(s)) return s.size();
    return 0;
}

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::uint8_t> pair(char a, char b) {
    int low = digit(b);
    if (low < 0) return std::nullopt;
    if (a == '+') return static_cast<std::uint8_t>(low);
    // A minus sign is accepted only before zero, as a negative number does not fit a byte: "-1"
    // gives nothing.
    if (a == '-') return low == 0 ? std::optional<std::uint8_t>(0) : std::nullopt;
    int high = digit(a);
    if (high < 0) return std::nullopt;
    // "a5" becomes 10 * 16 + 5 = 165.
    return static_cast<std::uint8_t>(high * 16 + low);
}

} // namespace

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// Text that is empty or only white space yields an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto skip = whitespaceLength(text.substr(i));
        if (skip > 0) {
            i += skip;
            continue;
        }
        compact.push_back(text[i++]);
    }
    // Counted after white space is removed, so "a b" is valid and gives 0xAB. The check also keeps
    // compact[i + 1] in range below.
    if (compact.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(compact.size() / 2);
    for (std::size_t i = 0; i < compact.size(); i += 2) {
        auto b = pair(compact[i], compact[i + 1]);
        if (!b) return std::nullopt;
        out.push_back(*b);
    }
    return out;
}

} // namespace divezuz
