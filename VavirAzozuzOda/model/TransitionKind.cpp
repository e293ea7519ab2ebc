#include "VavirAzozuzOda/model/TransitionKind.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<TransitionKind> transitionKindRows[] = {
    {TransitionKind::cut, "cut", "Cut"},
    {TransitionKind::fade, "fade", "Fade"},
    {TransitionKind::slide, "slide", "Slide"},
    {TransitionKind::swipe, "swipe", "Swipe"},
    {TransitionKind::lumaWipe, "lumaWipe", "Luma Wipe"},
    {TransitionKind::stinger, "stinger", "Stinger"},
};
constexpr EnumRow<TransitionDirection> directionRows[] = {
    {TransitionDirection::left, "left"},
    {TransitionDirection::right, "right"},
    {TransitionDirection::up, "up"},
    {TransitionDirection::down, "down"},
};
constexpr EnumRow<LumaPattern> patternRows[] = {
    {LumaPattern::linearLeft, "linearLeft", "Left to right"},
    {LumaPattern::linearRight, "linearRight", "Right to left"},
    {LumaPattern::linearTop, "linearTop", "Top to bottom"},
    {LumaPattern::linearBottom, "linearBottom", "Bottom to top"},
    {LumaPattern::diagonal, "diagonal", "Diagonal"},
    {LumaPattern::radial, "radial", "Radial"},
    {LumaPattern::diamond, "diamond", "Diamond"},
    {LumaPattern::barnDoor, "barnDoor", "Barn door"},
    {LumaPattern::clock, "clock", "Clock"},
};
} // namespace

std::string_view toString(TransitionKind kind) {
    return enumRow(transitionKindRows, kind).raw;
}
std::optional<TransitionKind> transitionKindFromString(std::string_view text) {
    return enumFromRaw(transitionKindRows, text);
}
std::string_view displayName(TransitionKind kind) {
    return enumRow(transitionKindRows, kind).displayName;
}
bool hasDuration(TransitionKind kind) {
    return kind != TransitionKind::cut && kind != TransitionKind::stinger;
}

std::string_view toString(TransitionDirection direction) {
    return enumRow(directionRows, direction).raw;
}
std::optional<TransitionDirection> transitionDirectionFromString(std::string_view text) {
    return enumFromRaw(directionRows, text);
}

std::string_view toString(LumaPattern pattern) {
    return enumRow(patternRows, pattern).raw;
}
std::optional<LumaPattern> lumaPatternFromString(std::string_view text) {
    return enumFromRaw(patternRows, text);
}
std::string_view displayName(LumaPattern pattern) {
    return enumRow(patternRows, pattern).displayName;
}

} // namespace divezuz
