#pragma once
/// The enumerations behind the transition pickers: kind, slide/swipe direction and luma-wipe pattern.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class TransitionKind { cut, fade, slide, swipe, lumaWipe, stinger };
enum class TransitionDirection { left, right, up, down };
enum class LumaPattern {
    linearLeft,
    linearRight,
    linearTop,
    linearBottom,
    diagonal,
    radial,
    diamond,
    barnDoor,
    clock
};

inline constexpr std::array<TransitionKind, 6> allTransitionKinds = {
    TransitionKind::cut,   TransitionKind::fade,     TransitionKind::slide,
    TransitionKind::swipe, TransitionKind::lumaWipe, TransitionKind::stinger};
inline constexpr std::array<TransitionDirection, 4> allTransitionDirections = {
    TransitionDirection::left, TransitionDirection::right, TransitionDirection::up,
    TransitionDirection::down};
inline constexpr std::array<LumaPattern, 9> allLumaPatterns = {
    LumaPattern::linearLeft,   LumaPattern::linearRight, LumaPattern::linearTop,
    LumaPattern::linearBottom, LumaPattern::diagonal,    LumaPattern::radial,
    LumaPattern::diamond,      LumaPattern::barnDoor,    LumaPattern::clock};

std::string_view toString(TransitionKind kind);
std::optional<TransitionKind> transitionKindFromString(std::string_view text);
inline std::optional<TransitionKind> fromString(std::string_view text, TransitionKind*) {
    return transitionKindFromString(text);
}
std::string_view displayName(TransitionKind kind);
/// Whether the user-set duration applies: a cut has none and a stinger takes its video's length.
bool hasDuration(TransitionKind kind);

std::string_view toString(TransitionDirection direction);
std::optional<TransitionDirection> transitionDirectionFromString(std::string_view text);
inline std::optional<TransitionDirection> fromString(std::string_view text, TransitionDirection*) {
    return transitionDirectionFromString(text);
}

std::string_view toString(LumaPattern pattern);
std::optional<LumaPattern> lumaPatternFromString(std::string_view text);
inline std::optional<LumaPattern> fromString(std::string_view text, LumaPattern*) {
    return lumaPatternFromString(text);
}
std::string_view displayName(LumaPattern pattern);

} // namespace divezuz
