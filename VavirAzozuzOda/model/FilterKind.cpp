/*
 * Holds the static tables that describe the filter kinds and answers lookups on them. Names,
 * symbols and file needs are indexed by the enumerator's position, so those tables must keep the
 * order of the enumeration. Parameters, colours and options are chosen by a switch and handed out
 * as spans, and the find functions search these spans by key. FilterSpec takes its defaults and
 * ranges from here, so changing a default also changes the filters that have no stored value for
 * that key.
 */
#include "VavirAzozuzOda/model/FilterKind.h"

#include "VavirAzozuzOda/model/EnumTable.h"

#include <algorithm>

namespace divezuz {

namespace {

// Carries no enumerator, so only a row's position ties it to its kind.
struct KindRow {
    std::string_view symbol;
    std::optional<FilterFileKind> fileKind;
};

// Row order must match FilterKind, because enumRow indexes without comparing the value. The raw
// text is what filterKindFromString matches, so renaming one makes text written earlier
// unreadable. The display name also serves as the default name of a new FilterSpec.
constexpr EnumRow<FilterKind> kindRows[] = {
    {FilterKind::chromaKey, "chromaKey", "Chroma Key"},
    {FilterKind::colorKey, "colorKey", "Colour Key"},
    {FilterKind::colorCorrection, "colorCorrection", "Colour Correction"},
    {FilterKind::lut, "lut", "Apply LUT"},
    {FilterKind::cropPad, "cropPad", "Crop/Pad"},
    {FilterKind::scroll, "scroll", "Scroll"},
    {FilterKind::sharpen, "sharpen", "Sharpen"},
    {FilterKind::blur, "blur", "Blur"},
    {FilterKind::imageMask, "imageMask", "Image Mask/Blend"},
    {FilterKind::roundedCorners, "roundedCorners", "Rounded Corners"},
};

// Row n describes enumerator n: lut is 3 and so gets "cube" and cubeLUT. A row inserted or moved
// on its own still compiles but shifts the facts of the kinds after it.
constexpr KindRow kindFacts[] = {
    {"person.crop.rectangle", std::nullopt},
    {"eyedropper", std::nullopt},
    {"slider.horizontal.3", std::nullopt},
    {"cube", FilterFileKind::cubeLUT},
    {"crop", std::nullopt},
    {"arrow.left.and.right", std::nullopt},
    {"triangle", std::nullopt},
    {"drop", std::nullopt},
    {"theatermasks", FilterFileKind::image},
    {"app", std::nullopt},
};

// The display name is left out and stays empty; only the raw text is used for file kinds.
constexpr EnumRow<FilterFileKind> fileKindRows[] = {
    {FilterFileKind::cubeLUT, "cubeLUT"},
    {FilterFileKind::image, "image"},
};

using P = FilterParameter;
constexpr auto toggle = FilterParameter::Kind::toggle;
// Similarity, smoothness and spill are thousandths and start at 1; opacity and amount are percent.
constexpr P chromaKeyParams[] = {
    {"similarity", "Similarity", 1, 1000, 400, 1, ""},
    {"smoothness", "Smoothness", 1, 1000, 80, 1, ""},
    {"spill", "Key Colour Spill Reduction", 1, 1000, 100, 1, ""},
    {"opacity", "Opacity", 0, 100, 100, 1, "%"},
};
// The defaults of 80 and 50 reach the GPU operation as 0.08 and 0.05.
constexpr P colorKeyParams[] = {
    {"similarity", "Similarity", 1, 1000, 80, 1, ""},
    {"smoothness", "Smoothness", 1, 1000, 50, 1, ""},
    {"opacity", "Opacity", 0, 100, 100, 1, "%"},
};
// Zero is neutral for the first five; with opacity at 100 they reduce to a pass-through. The gamma
// range of -3 to 3 becomes exponents from 4 down to 0.25, and saturation -1 gives grey.
constexpr P colorCorrectionParams[] = {
    {"gamma", "Gamma", -3, 3, 0, 0.01, ""},           {"contrast", "Contrast", -4, 4, 0, 0.01, ""},
    {"brightness", "Brightness", -1, 1, 0, 0.01, ""}, {"saturation", "Saturation", -1, 5, 0, 0.01, ""},
    {"hue", "Hue Shift", -180, 180, 0, 1, "°"},       {"opacity", "Opacity", 0, 100, 100, 1, "%"},
};
constexpr P lutParams[] = {{"intensity", "Amount", 0, 100, 100, 1, "%"}};
// With the defaults the filter does nothing until one edge is moved off zero.
constexpr P cropPadParams[] = {
    {"left", "Left", -2000, 2000, 0, 1, "px"},
    {"top", "Top", -2000, 2000, 0, 1, "px"},
    {"right", "Right", -2000, 2000, 0, 1, "px"},
    {"bottom", "Bottom", -2000, 2000, 0, 1, "px"},
};
// The toggle is stored as a number like the sliders; FilterSpec::flag reads 0.5 and above as on,
// so looping is on by default.
constexpr P scrollParams[] = {
    {"speedX", "Horizontal Speed", -1000, 1000, 0, 1, "px/s"},
    {"speedY", "Vertical Speed", -1000, 1000, 0, 1, "px/s"},
    {"loop", "Loop", 0, 1, 1, 1, "", toggle},
};
// The default is above zero, so a newly added sharpen filter takes effect at once.
constexpr P sharpenParams[] = {{"sharpness", "Sharpness", 0, 1, 0.08, 0.01, ""}};
constexpr P blurParams[] = {{"radius", "Radius", 0, 100, 8, 0.5, "px"}};
constexpr P imageMaskParams[] = {{"opacity", "Opacity", 0, 100, 100, 1, "%"}};
constexpr P roundedCornersParams[] = {{"radius", "Corner Radius", 0, 500, 24, 1, "px"}};

// Read only while the keyPreset option is "custom"; the other presets bring their own fixed
// colour.
constexpr FilterColorParameter chromaKeyColors[] = {{"key", "Key Colour", "#00FF00"}};
// The colour key has no preset option, so this colour is used in every case.
constexpr FilterColorParameter colorKeyColors[] = {{"key", "Key Colour", "#00FF00"}};
constexpr FilterColorParameter imageMaskColors[] = {{"color", "Colour", "#FFFFFF"}};

// These values are compared as text when the operation is built. Only blue, magenta and custom are
// tested there; green is what remains, as it is for unknown text.
constexpr FilterOption::Choice keyPresetChoices[] = {
    {"green", "Green"}, {"blue", "Blue"}, {"magenta", "Magenta"}, {"custom", "Custom"}};
constexpr FilterOption::Choice blurTypeChoices[] = {{"gaussian", "Gaussian"}, {"box", "Box"}};
// The mode number sent to the GPU comes from comparing these texts, not from their position here.
// A renamed value would drop to mode 0 unless the comparison in FilterOp.cpp changes with it.
constexpr FilterOption::Choice maskModeChoices[] = {{"alphaMaskAlpha", "Alpha Mask (Alpha Channel)"},
                                                    {"alphaMaskColor", "Alpha Mask (Colour Channel)"},
                                                    {"blendMultiply", "Blend (Multiply)"},
                                                    {"blendAdd", "Blend (Addition)"},
                                                    {"blendSubtract", "Blend (Subtract)"}};

// Each option holds a span over its choice array, which must therefore have static storage too.
const FilterOption chromaKeyOptions[] = {{"keyPreset", "Key Colour Type", keyPresetChoices, "green"}};
const FilterOption blurOptions[] = {{"type", "Type", blurTypeChoices, "gaussian"}};
const FilterOption imageMaskOptions[] = {{"mode", "Type", maskModeChoices, "alphaMaskAlpha"}};

// Returns a pointer into the static table, or null when no entry has the key. The span type lets T
// be deduced from the results of the lookup functions below.
template <class T> const T* findByKey(std::span<const T> list, std::string_view key) {
    auto it = std::find_if(list.begin(), list.end(), [&](const T& entry) { return entry.key == key; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

// Not-a-number passes through both comparisons unchanged, so callers must filter it first, as
// FilterSpec::clampedValue does. With bounds 1 and 1000, 1200 gives 1000 and 0 gives 1.
double FilterParameter::clamp(double value) const {
    return std::min(std::max(value, lowerBound), upperBound);
}

std::string_view toString(FilterKind kind) {
    return enumRow(kindRows, kind).raw;
}
std::optional<FilterKind> filterKindFromString(std::string_view text) {
    return enumFromRaw(kindRows, text);
}
std::string_view displayName(FilterKind kind) {
    return enumRow(kindRows, kind).displayName;
}
// The index is not checked, so the kind must be one of the declared enumerators.
std::string_view symbol(FilterKind kind) {
    return kindFacts[static_cast<std::size_t>(kind)].symbol;
}
std::optional<FilterFileKind> fileKind(FilterKind kind) {
    return kindFacts[static_cast<std::size_t>(kind)].fileKind;
}

std::string_view toString(FilterFileKind kind) {
    return enumRow(fileKindRows, kind).raw;
}
std::optional<FilterFileKind> filterFileKindFromString(std::string_view text) {
    return enumFromRaw(fileKindRows, text);
}

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// new kind. The empty span at the end serves values outside the enumeration.
std::span<const FilterParameter> parameters(FilterKind kind) {
    switch (kind) {
    case FilterKind::chromaKey:
        return chromaKeyParams;
    case FilterKind::colorKey:
        return colorKeyParams;
    case FilterKind::colorCorrection:
        return colorCorrectionParams;
    case FilterKind::lut:
        return lutParams;
    case FilterKind::cropPad:
        return cropPadParams;
    case FilterKind::scroll:
        return scrollParams;
    case FilterKind::sharpen:
        return sharpenParams;
    case FilterKind::blur:
        return blurParams;
    case FilterKind::imageMask:
        return imageMaskParams;
    case FilterKind::roundedCorners:
        return roundedCornersParams;
    }
    return {};
}

// Kinds without colours get an empty span, which makes findColorParameter return null for them.
std::span<const FilterColorParameter> colorParameters(FilterKind kind) {
    switch (kind) {
    case FilterKind::chromaKey:
        return chromaKeyColors;
    case FilterKind::colorKey:
        return colorKeyColors;
    case FilterKind::imageMask:
        return imageMaskColors;
    default:
        return {};
    }
}

std::span<const FilterOption> options(FilterKind kind) {
    switch (kind) {
    case FilterKind::chromaKey:
        return chromaKeyOptions;
    case FilterKind::blur:
        return blurOptions;
    case FilterKind::imageMask:
        return imageMaskOptions;
    default:
        return {};
    }
}

// The kind matters as much as the key: "radius" runs to 100 for blur but to 500 for rounded
// corners.
const FilterParameter* findParameter(FilterKind kind, std::string_view key) {
    return findByKey(parameters(kind), key);
}
const FilterColorParameter* findColorParameter(FilterKind kind, std::string_view key) {
    return findByKey(colorParameters(kind), key);
}
const FilterOption* findOption(FilterKind kind, std::string_view key) {
    return findByKey(options(kind), key);
}

} // namespace divezuz
