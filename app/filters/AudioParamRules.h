#pragma once
/// How an audio filter parameter row maps its slider, prints its value and reads typed text, and how
/// the gain-reduction readout turns a reading into its bar; plain functions in the C locale.

#include "VavirAzozuzOda/model/AudioFilterKind.h"

#include <optional>
#include <string>
#include <string_view>

namespace divezuz::filters {

/// Slider travel 0…1 for a value; logarithmic parameters start their scale at 1 (or the lower end
/// when that is above 1), so every value at or below it sits at 0.
double sliderPosition(const AudioParamSpec& spec, double value);
/// The value of a slider position, clamped to the range; the far left end of a logarithmic scale
/// reaches a lower end below 1.
double valueForSliderPosition(const AudioParamSpec& spec, double position);

/// The value field's text: "−18.0" (U+2212) for decibels, "12.5"/"150" for times, frequencies and
/// percentages, "4.0" for ratios, nothing for choices.
std::string formattedValue(AudioParamUnit unit, double value);
/// The label after the value field ("dB", "ms", ": 1", "Hz", "%"), none for choices.
std::string_view unitSuffix(AudioParamUnit unit);
/// Typed text as a number clamped to the range: U+2212 counts as "-", everything but digits, "."
/// and "-" is dropped, and the remainder must be one whole decimal number.
std::optional<double> committedValue(const AudioParamSpec& spec, std::string_view text);
/// The choice a stored value selects: rounded, halves away from zero.
long choiceIndex(double value);

/// The share of the readout's track the bar covers: 24 dB of reduction fills it.
double reductionFraction(float gainReductionDB);
/// Whether a new reading differs enough from the shown one to be drawn.
bool reductionMoved(float shown, float reading);
/// "-6.3 dB", with an ASCII hyphen.
std::string reductionText(float gainReductionDB);

} // namespace divezuz::filters
