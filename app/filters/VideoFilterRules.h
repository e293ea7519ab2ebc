#pragma once
/// The video filter editors' rules: slider snapping, number-field decimals, help texts, key-colour
/// presets, how option and colour picks change a filter, the footer count and the checkerboard.

#include "VavirAzozuzOda/model/FilterSpec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::filters {

/// The nearest whole number of steps (halves away from zero) times the step.
double snappedValue(double value, double step);
/// Two decimals for steps below 1, else none.
int decimalsFor(double step);
/// The help line of a kind; empty for kinds without one.
std::string_view helpText(FilterKind kind);
/// The key colour a "keyPreset" value stands for; none for "custom" and unknown values.
std::optional<std::string_view> keyColorPreset(std::string_view preset);
/// A picked choice; a chroma key's preset also sets its key colour in the same edit.
void pickOption(FilterSpec& filter, std::string_view key, std::string_view value);
/// A picked colour as "#RRGGBBAA"; a chroma key's preset turns "custom".
void pickColor(FilterSpec& filter, std::string_view key, std::string hex);
/// "2 of 3 enabled", or none while no filter is enabled.
std::optional<std::string> enabledCount(const std::vector<FilterSpec>& filters);
/// The file row's text: the file's name, or "None".
std::string fileText(const FilterSpec& filter);
/// The row label of a kind's file: "LUT file" or "Mask image"; none for kinds without a file.
std::optional<std::string_view> fileRowLabel(FilterKind kind);

/// The lighter 10-point squares of a checkerboard w × h points: top-left corners, row by row.
struct Square {
    int x = 0;
    int y = 0;
    friend bool operator==(const Square&, const Square&) = default;
};
std::vector<Square> lightSquares(double width, double height);

} // namespace divezuz::filters
