/*
 * Converts between hex text and colour components, and compares a picked colour with the stored
 * one in text form. Reading accepts several spellings while writing yields a single fixed one, so
 * a text can be rewritten without its colour having changed.
 */
#include "app/props/HexColor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace divezuz::props {

namespace {

std::string_view trimmedBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

int channel(double c) {
    // Not a number is caught first, since lround() gives no defined result for it. A component of
    // 0.5 becomes 127.5, rounds to 128 and is written as 80.
    if (std::isnan(c) || c < 0) return 0;
    return static_cast<int>(std::lround(std::min(c, 1.0) * 255));
}

} // namespace

RGBAColor colorFromHex(std::optional<std::string_view> hex, RGBAColor fallback) {
    if (!hex) return fallback;
    std::string_view text = trimmedBlanks(*hex);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return fallback;
    std::uint32_t value = 0;
    // from_chars takes no sign, prefix or blank for an unsigned base-16 read, and must use it all.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return fallback;
    // Opaque alpha is appended so that both lengths unpack alike: FF8000 becomes FF8000FF, read as
    // red 1, green 128/255, blue 0 and alpha 1.
    if (text.size() == 6) value = (value << 8) | 0xFF;
    return {((value >> 24) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
            (value & 0xFF) / 255.0};
}

std::string hexString(const RGBAColor& color) {
    // Nine characters and the terminating null; channel() keeps each part to two digits.
    char text[10];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", channel(color.red), channel(color.green),
                  channel(color.blue), channel(color.alpha));
    return text;
}

std::optional<std::string> hexToWrite(const RGBAColor& picked, const std::optional<std::string>& stored) {
    std::string hex = hexString(picked);
    if (stored) {
        std::string upper = *stored;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // A stored #ff8000ff matches a picked #FF8000FF and writes nothing. A stored #FF8000
        // differs in length and is replaced by the long form.
        if (upper == hex) return std::nullopt;
    }
    return hex;
}

} // namespace divezuz::props
