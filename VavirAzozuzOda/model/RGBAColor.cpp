/*
 * Turns hex colour text into components in three steps: trim the text, parse it as one integer,
 * then cut that integer into bytes. The length of the trimmed text decides whether the lowest byte
 * is alpha or blue.
 */
#include "VavirAzozuzOda/model/RGBAColor.h"

#include <cstdint>

namespace divezuz {

namespace {

std::optional<std::uint64_t> parseHex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Another digit needs the top four bits free, so 16 significant digits fit and a 17th
        // gives no value; leading zeros do not count.
        if (value > (UINT64_MAX >> 4)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    // An unsigned number may carry a minus sign only when it is zero.
    if (negative && value != 0) return std::nullopt;
    return value;
}

double channel(std::uint64_t value, int shift) {
    return static_cast<double>((value >> shift) & 0xFF) / 255.0;
}

} // namespace

RGBAColor ciColor(std::optional<std::string_view> hex) {
    if (!hex) return RGBAColor::black();
    std::string_view text = *hex;
    // Only spaces and tabs are trimmed: a line break makes the text unreadable.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    auto value = parseHex(text);
    if (!value) return RGBAColor::magenta();
    // "#00000099" has eight digits, so its last byte gives alpha 153 / 255 = 0.6.
    if (text.size() == 8)
        return {channel(*value, 24), channel(*value, 16), channel(*value, 8), channel(*value, 0)};
    // Any other length is read from the low 24 bits as opaque: "FFF" is 0x000FFF, giving red 0,
    // green 15 / 255 and blue 1.
    return {channel(*value, 16), channel(*value, 8), channel(*value, 0), 1};
}

} // namespace divezuz
