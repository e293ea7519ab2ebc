#pragma once
/// How a number field shows, reads, clamps and scrubs its value, apart from the widget.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace divezuz::kit::NumberFieldRules {

using Range = std::pair<double, double>;

/// Fixed decimals with a point whatever the locale; "—" for a value that is not finite.
std::string formatted(double value, int decimals);
/// Commas become points and every character but digits, points and minus signs is dropped; the rest
/// must be one whole decimal number ("5.", ".5", "-0.5"; not "", "-", ".", "1.2.3", "1-2").
std::optional<double> parsed(std::string_view text);
/// Raised to the lower end first, then lowered to the upper.
double clamped(double value, const std::optional<Range>& range);
/// One step per 2 points of horizontal travel, halves away from zero: 1 point is already a step.
long scrubSteps(double translation);
/// Whether a new value is worth reporting against the current one.
bool differs(double next, double current);

} // namespace divezuz::kit::NumberFieldRules
