/*
 * Stateless conversions between a field's text, its double and pointer travel; unreadable text
 * comes back as no value instead of an error.
 */
#include "app/kit/NumberFieldRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace divezuz::kit::NumberFieldRules {

std::string formatted(double value, int decimals) {
    if (!std::isfinite(value)) return "—";
    // The clamp turns a negative count into 0, since fmt throws on a negative precision.
    return fmt::format("{:.{}f}", value, std::clamp(decimals, 0, 17));
}

std::optional<double> parsed(std::string_view text) {
    std::string kept;
    for (char c : text) {
        if (c == ',') c = '.';
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept.push_back(c);
    }
    if (kept.empty()) return std::nullopt;
    double value = 0;
    const char* end = kept.data() + kept.size();
    // A parse that stops early is refused: "1.2.3" reads 1.2 and leaves stop before end, so the
    // result is nullopt.
    auto [stop, error] = std::from_chars(kept.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

double clamped(double value, const std::optional<Range>& range) {
    if (!range) return value;
    return std::min(std::max(value, range->first), range->second);
}

long scrubSteps(double translation) {
    return std::lround(translation * 0.5);
}

bool differs(double next, double current) {
    // Negated so that NaN, which fails every comparison, counts as different.
    return !(std::abs(next - current) <= 1e-9);
}

} // namespace divezuz::kit::NumberFieldRules
