#pragma once
/// The one mapping between fader travel and decibels, and how dB values are printed and typed.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz::FaderTaper {

/// At or below this a gain is silence and a label reads minus infinity.
inline constexpr double floorDB = -96;
inline constexpr double maxDB = 26;

/// Fader position 0 … 1 to dB; 0 or less is -∞.
double db(double position);
double position(double db);
/// 0 when not finite or at/below the floor; otherwise 10^(min(dB, 26)/20).
float gain(double db);
std::string label(double db);
std::optional<double> parse(std::string_view text);

} // namespace divezuz::FaderTaper
