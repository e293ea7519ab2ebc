#pragma once
/// One number of the transform inspector: which field, what it shows and how it may move.

#include <optional>
#include <string>
#include <utility>

namespace divezuz::editor {

enum class InspectorField {
    x,
    y,
    width,
    height,
    rotation,
    cropLeft,
    cropTop,
    cropRight,
    cropBottom,
    opacity,
    corners
};

struct InspectorFieldSpec {
    InspectorField field = InspectorField::x;
    std::string label;
    std::string unit;
    double step = 1;
    int decimals = 0;
    std::optional<std::pair<double, double>> range;
    int labelWidth = 0;
    int fieldWidth = 0;
    std::optional<std::string> help;
    double value = 0;
};

} // namespace divezuz::editor
