/*
 * Maps fader travel to decibels and back by straight lines between shared breakpoints, and turns
 * decibel values into gain, label text and back from typed text. Both directions search the same
 * table, so they undo each other within its range, apart from rounding. Silence is minus infinity
 * on the decibel side and 0 as a position or gain, and the floor itself already counts as silence.
 */
#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace divezuz::FaderTaper {

namespace {
// Both columns must rise strictly, because each search takes the first point not below its input
// and divides by the distance to the one before. The end values have to match floorDB and maxDB.
constexpr std::array<std::pair<double, double>, 7> kBreakpoints = {{
    {0.0, -96},
    {0.06, -60},
    {0.18, -40},
    {0.38, -20},
    {0.75, 0},
    {0.88, 10},
    {1.0, 26},
}};
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr std::string_view kMinusSign = "\u2212";
constexpr std::string_view kInfinity = "\u221E";

std::string_view trimmed(std::string_view text) {
    // The cast matters: a negative char, as in UTF-8 text, is not a valid argument to isspace.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement is not scanned again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}
} // namespace

double db(double position) {
    // Written as a negated comparison so that NaN also ends here.
    if (!(position > 0)) return kMinusInfinity;
    const double p = std::min(position, 1.0);
    for (std::size_t i = 1; i < kBreakpoints.size(); ++i) {
        const auto [p1, d1] = kBreakpoints[i];
        if (p1 < p) continue;
        const auto [p0, d0] = kBreakpoints[i - 1];
        // Position 0.565 lies halfway between 0.38 and 0.75, giving -20 + 0.5 * 20 = -10 dB.
        return d0 + (p - p0) / (p1 - p0) * (d1 - d0);
    }
    return maxDB;
}

double position(double value) {
    // Plus infinity and NaN also give 0, not the top of the travel.
    if (!std::isfinite(value) || value <= floorDB) return 0;
    const double d = std::min(value, maxDB);
    for (std::size_t i = 1; i < kBreakpoints.size(); ++i) {
        const auto [p1, d1] = kBreakpoints[i];
        if (d1 < d) continue;
        const auto [p0, d0] = kBreakpoints[i - 1];
        return p0 + (d - d0) / (d1 - d0) * (p1 - p0);
    }
    return 1.0;
}

float gain(double value) {
    if (!std::isfinite(value) || value <= floorDB) return 0;
    return std::pow(10.0f, static_cast<float>(std::min(value, maxDB)) / 20.0f);
}

std::string label(double value) {
    if (!std::isfinite(value) || value <= floorDB) return fmt::format("{}{}", kMinusSign, kInfinity);
    // Values within 0.05 of zero print without a sign; otherwise -0.04 would read as a negative
    // zero.
    if (value < -0.05) return fmt::format("{}{:.1f}", kMinusSign, -value);
    if (value > 0.05) return fmt::format("+{:.1f}", value);
    return "0.0";
}

std::optional<double> parse(std::string_view typed) {
    std::string text(trimmed(typed));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // The number parser knows only the ASCII hyphen, while label prints the typographic minus, so
    // printed labels can be typed back in.
    replaceAll(text, kMinusSign, "-");
    replaceAll(text, "db", "");
    // Removing the unit can leave a space behind, as in "-6 dB", hence the second trim.
    const std::string_view word = trimmed(text);
    for (std::string_view off : {"-inf", "-\u221E", "\u221E", "inf", "off", "-infinity"})
        if (word == off) return kMinusInfinity;

    std::string_view number = word;
    // from_chars accepts no leading plus. One is dropped, but "+-3" keeps its plus and is
    // rejected.
    if (number.starts_with('+') && !number.starts_with("+-")) number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A typed "nan" or "infinity" is no gain anyone meant.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        !std::isfinite(value))
        return std::nullopt;
    // Out-of-range numbers are accepted and limited: -100 becomes minus infinity and 40 becomes
    // 26.
    if (value <= floorDB) return kMinusInfinity;
    return std::min(value, maxDB);
}

} // namespace divezuz::FaderTaper
