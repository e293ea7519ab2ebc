/*
 * Declares the filter kinds together with the plain records that describe their settings. A caller
 * goes from a kind to its spans of records, or straight to one record by key, and reads the range,
 * default and label from it. The records own no text or lists; they hold views, so whatever they
 * refer to must outlive them.
 */
#pragma once
/// The ten video filter kinds and the settings vocabulary each understands: numeric parameters,
/// colours and choices, with labels, ranges and defaults.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace divezuz {

// The numeric values index tables in FilterKind.cpp; a new kind needs a row at the same position
// there, an entry in allFilterKinds and cases in the switches.
enum class FilterKind {
    chromaKey,
    colorKey,
    colorCorrection,
    lut,
    cropPad,
    scroll,
    sharpen,
    blur,
    imageMask,
    roundedCorners
};

enum class FilterFileKind { cubeLUT, image };

// Kept by hand: the fixed size of 10 does not grow with the enumeration.
inline constexpr std::array<FilterKind, 10> allFilterKinds = {
    FilterKind::chromaKey, FilterKind::colorKey,      FilterKind::colorCorrection, FilterKind::lut,
    FilterKind::cropPad,   FilterKind::scroll,        FilterKind::sharpen,         FilterKind::blur,
    FilterKind::imageMask, FilterKind::roundedCorners};

struct FilterParameter {
    enum class Kind { slider, toggle };

    std::string_view key;
    std::string_view label;
    double lowerBound = 0;
    double upperBound = 0;
    double defaultValue = 0;
    double step = 1;
    std::string_view unit;
    // A toggle still uses the numeric fields, with 0 for off and 1 for on.
    Kind kind = Kind::slider;

    // Limits the value to the bounds but does not round it to the step.
    double clamp(double value) const;
    friend bool operator==(const FilterParameter&, const FilterParameter&) = default;
};

struct FilterColorParameter {
    std::string_view key;
    std::string_view label;
    std::string_view defaultHex;

    friend bool operator==(const FilterColorParameter&, const FilterColorParameter&) = default;
};

struct FilterOption {
    struct Choice {
        std::string_view value;
        std::string_view label;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    std::string_view key;
    std::string_view label;
    // A view of the choices, so copying an option does not copy the list.
    std::span<const Choice> choices;
    std::string_view defaultValue;

    // Written out because std::span has no equality operator, so the comparison could not be
    // defaulted; the choices are compared by content, not by address.
    friend bool operator==(const FilterOption& a, const FilterOption& b) {
        return a.key == b.key && a.label == b.label && a.defaultValue == b.defaultValue &&
               std::equal(a.choices.begin(), a.choices.end(), b.choices.begin(), b.choices.end());
    }
};

std::string_view toString(FilterKind kind);
std::optional<FilterKind> filterKindFromString(std::string_view text);
// The pointer is never read; its type alone selects the overload.
inline std::optional<FilterKind> fromString(std::string_view text, FilterKind*) {
    return filterKindFromString(text);
}
std::string_view displayName(FilterKind kind);
/// The system symbol name the editors draw for the kind.
std::string_view symbol(FilterKind kind);
// Empty for kinds that work without a file.
std::optional<FilterFileKind> fileKind(FilterKind kind);

std::string_view toString(FilterFileKind kind);
std::optional<FilterFileKind> filterFileKindFromString(std::string_view text);
inline std::optional<FilterFileKind> fromString(std::string_view text, FilterFileKind*) {
    return filterFileKindFromString(text);
}

/// The vocabulary tables; static, so the spans stay valid for the life of the process.
std::span<const FilterParameter> parameters(FilterKind kind);
std::span<const FilterColorParameter> colorParameters(FilterKind kind);
std::span<const FilterOption> options(FilterKind kind);

// Null when the kind does not define the key; otherwise points into a static table and must not be
// freed.
const FilterParameter* findParameter(FilterKind kind, std::string_view key);
const FilterColorParameter* findColorParameter(FilterKind kind, std::string_view key);
const FilterOption* findOption(FilterKind kind, std::string_view key);

} // namespace divezuz
