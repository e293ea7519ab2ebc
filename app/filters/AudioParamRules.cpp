/*
 * Converts a parameter value to slider travel and back, to display text, and from typed text to a
 * number within the spec's bounds. The two slider functions share lowEnd, so above that point they
 * undo each other. The functions keep no state; the last three serve the gain-reduction readout.
 */
#include "app/filters/AudioParamRules.h"

#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace divezuz::filters {

namespace {

// A logarithm needs a positive start, so a lower bound of 0 or less is replaced by 1.
double lowEnd(const AudioParamSpec& spec) {
    return spec.lowerBound > 1 ? spec.lowerBound : 1.0;
}

// 12 prints as "12", 12.5 as "12.5" and 150.4 as "150".
std::string countText(double value) {
    const bool whole = std::isfinite(value) && value == std::floor(value);
    return value >= 100 || whole ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value);
}

} // namespace

double sliderPosition(const AudioParamSpec& spec, double value) {
    const double lower = spec.lowerBound, upper = spec.upperBound;
    // The 1e-9 floor prevents a division by zero when both bounds are equal.
    if (!spec.logarithmic) return (value - lower) / std::max(upper - lower, 1e-9);
    const double lo = lowEnd(spec);
    // With bounds 20 and 20000, 200 is one of three decades up and sits at 1/3.
    return (std::log(std::max(value, lo)) - std::log(lo)) / std::max(std::log(upper) - std::log(lo), 1e-9);
}

double valueForSliderPosition(const AudioParamSpec& spec, double position) {
    const double lower = spec.lowerBound, upper = spec.upperBound;
    double value;
    if (!spec.logarithmic) {
        value = lower + position * (upper - lower);
    } else if (lower < 1 && position <= 0.0005) {
        // The scale itself can't go below 1, so its first 0.05 % of travel, slider steps 0 to 5 of
        // 10,000, snaps to the real lower bound.
        value = lower;
    } else {
        const double lo = lowEnd(spec);
        value = std::exp(std::log(lo) + position * (std::log(upper) - std::log(lo)));
    }
    // exp and log can round slightly past a bound, even at the ends of the travel.
    return std::clamp(value, lower, upper);
}

std::string formattedValue(AudioParamUnit unit, double value) {
    switch (unit) {
    case AudioParamUnit::decibels:
        return FaderTaper::label(value);
    case AudioParamUnit::ratio:
        return fmt::format("{:.1f}", value);
    case AudioParamUnit::milliseconds:
    case AudioParamUnit::hertz:
    case AudioParamUnit::percent:
        return countText(value);
    case AudioParamUnit::choice:
        return {};
    }
    return {};
}

std::string_view unitSuffix(AudioParamUnit unit) {
    switch (unit) {
    case AudioParamUnit::decibels:
        return "dB";
    case AudioParamUnit::milliseconds:
        return "ms";
    case AudioParamUnit::ratio:
        return ": 1";
    case AudioParamUnit::hertz:
        return "Hz";
    case AudioParamUnit::percent:
        return "%";
    case AudioParamUnit::choice:
        return {};
    }
    return {};
}

std::optional<double> committedValue(const AudioParamSpec& spec, std::string_view text) {
    static constexpr std::string_view minus = "\u2212";
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        // U+2212 takes three bytes in UTF-8, so it is matched as a whole before single bytes are
        // filtered.
        if (text.substr(i, minus.size()) == minus) {
            kept += '-';
            i += minus.size();
            continue;
        }
        const char c = text[i++];
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept += c;
    }
    if (kept.empty()) return std::nullopt;
    double number = 0;
    const char* end = kept.data() + kept.size();
    // from_chars takes no leading "+" and no exponent here, so the whole remainder must be the number.
    auto [at, error] = std::from_chars(kept.data(), end, number, std::chars_format::fixed);
    // "−18 dB" is reduced to "-18" and passes; "1-2" stops parsing at the second character and is
    // rejected, as is a lone "-".
    if (error != std::errc() || at != end || !std::isfinite(number)) return std::nullopt;
    return spec.clamp(number);
}

long choiceIndex(double value) {
    return std::isfinite(value) ? std::lround(value) : 0;
}

double reductionFraction(float gainReductionDB) {
    // Reductions are negative: -6 gives 0.25, and a positive reading gives an empty bar.
    return std::clamp(double(gainReductionDB) / -24.0, 0.0, 1.0);
}

bool reductionMoved(float shown, float reading) {
    // 0.05 is half of the last digit reductionText prints, so smaller jitter causes no redraw.
    return std::fabs(reading - shown) > 0.05f;
}

std::string reductionText(float gainReductionDB) {
    return fmt::format("{:.1f} dB", gainReductionDB);
}

} // namespace divezuz::filters
