#pragma once
/// What a decibel field shows, what a typed level commits and where an arrow-key step lands; plain
/// functions, so the mixer, the properties sheets and the settings share one behaviour.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz::kit {

/// The level silence is written as: below every field's range, but still a number.
inline constexpr double silenceDB = -100;

/// "−6.0 dB", "+3.5 dB", "0.0 dB", "−∞ dB".
std::string decibelText(double db);

/// The level a committed text writes: silence for the infinity words and numbers at or below the
/// floor (whatever the range), a number clamped into [lower, upper], or none for text that is no level.
std::optional<double> committedDecibels(std::string_view text, double lower, double upper);

/// One half-decibel step from `current` (from the bottom of the range out of silence), clamped.
double steppedDecibels(double current, double step, double lower, double upper);

} // namespace divezuz::kit
