/*
 * Holds the decisions behind the filter editor as plain functions without widgets or state of
 * their own. pickOption() and pickColor() change the filter passed to them and keep a chroma key's
 * preset and colour in agreement from both sides; the others only compute a value or a text.
 */
#include "app/filters/VideoFilterRules.h"

#include <cmath>

namespace divezuz::filters {

// With a step of 0.05, 0.43 is 8.6 steps, rounds to 9 and gives 0.45. A step of zero, a negative
// one or NaN fails the test and leaves the value as it is.
double snappedValue(double value, double step) {
    if (!(step > 0)) return value;
    return step * std::round(value / step);
}

int decimalsFor(double step) {
    return step < 1 ? 2 : 0;
}

// The views point at string literals, so callers may keep them.
std::string_view helpText(FilterKind kind) {
    switch (kind) {
    case FilterKind::chromaKey:
        return "Raise Similarity until the background disappears, then Smoothness to soften the edge. Spill "
               "reduction removes the green fringe.";
    case FilterKind::colorKey:
        return "Keys out one exact colour (RGB distance). For green or blue screens, Chroma Key gives "
               "cleaner "
               "edges.";
    case FilterKind::lut:
        return "3D LUTs in .cube format (most grading tools write them). 1D LUTs aren't supported.";
    case FilterKind::cropPad:
        return "Positive values crop that edge; negative values add transparent padding.";
    case FilterKind::scroll:
        return "Scrolls the picture continuously; with Loop on it wraps around seamlessly.";
    case FilterKind::imageMask:
        return "Alpha masks use the image's transparency or brightness; blends multiply, add or subtract its "
               "colours.";
    default:
        return {};
    }
}

std::optional<std::string_view> keyColorPreset(std::string_view preset) {
    if (preset == "green") return "#00FF00";
    if (preset == "blue") return "#0000FF";
    if (preset == "magenta") return "#FF00FF";
    return std::nullopt;
}

// Picking "blue" for "keyPreset" also stores "#0000FF" under "key"; "custom" has no preset colour,
// so the present one stays.
void pickOption(FilterSpec& filter, std::string_view key, std::string_view value) {
    filter.options[std::string(key)] = std::string(value);
    if (key == "keyPreset")
        if (auto preset = keyColorPreset(value)) filter.colors["key"] = std::string(*preset);
}

// Even a colour equal to a preset's turns the preset to "custom". Other kinds get no "keyPreset"
// entry.
void pickColor(FilterSpec& filter, std::string_view key, std::string hex) {
    filter.colors[std::string(key)] = std::move(hex);
    if (filter.kind == FilterKind::chromaKey) filter.options["keyPreset"] = "custom";
}

std::optional<std::string> enabledCount(const std::vector<FilterSpec>& filters) {
    std::size_t on = 0;
    for (const auto& f : filters)
        on += f.enabled ? 1 : 0;
    // An empty list ends here too, so "0 of 0" never appears.
    if (on == 0) return std::nullopt;
    return std::to_string(on) + " of " + std::to_string(filters.size()) + " enabled";
}

std::string fileText(const FilterSpec& filter) {
    return filter.file ? filter.file->fileName() : "None";
}

std::optional<std::string_view> fileRowLabel(FilterKind kind) {
    auto file = fileKind(kind);
    if (!file) return std::nullopt;
    // Every file kind other than cubeLUT is labelled as a mask image, so a new one needs its own
    // case here.
    return *file == FilterFileKind::cubeLUT ? "LUT file" : "Mask image";
}

// The top-left square is light. For 25 × 15 there are three columns and two rows, giving (0,0),
// (20,0) and (10,10); squares at the right and bottom may reach past the area. A width or height
// of zero or less gives none.
std::vector<Square> lightSquares(double width, double height) {
    std::vector<Square> squares;
    for (int r = 0; 10.0 * r < height; ++r)
        for (int c = 0; 10.0 * c < width; ++c)
            if ((r + c) % 2 == 0) squares.push_back({10 * c, 10 * r});
    return squares;
}

} // namespace divezuz::filters
