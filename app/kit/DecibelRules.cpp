/*
 * Turns typed decibel text and arrow-key steps into levels, keeping silence apart from the numeric
 * range.
 */
#include "app/kit/DecibelRules.h"

#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <algorithm>
#include <cmath>

namespace divezuz::kit {

std::string decibelText(double db) {
    return FaderTaper::label(db) + " dB";
}

std::optional<double> committedDecibels(std::string_view text, double lower, double upper) {
    std::optional<double> parsed = FaderTaper::parse(text);
    if (!parsed) return std::nullopt;
    if (!std::isfinite(*parsed) || *parsed <= FaderTaper::floorDB) return silenceDB;
    return std::clamp(*parsed, lower, upper);
}

double steppedDecibels(double current, double step, double lower, double upper) {
    // Out of silence the step starts at the lower bound: in a range of -60 to 12, half a decibel
    // up gives -59.5.
    double base = std::isfinite(current) && current > FaderTaper::floorDB ? current : lower;
    return std::clamp(base + step, lower, upper);
}

} // namespace divezuz::kit
