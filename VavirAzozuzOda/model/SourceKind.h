#pragma once
/// The closed set of source kinds, with the facts about each kind the engine and compositor decide on.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace divezuz {

enum class SourceKind : std::uint8_t {
    testPattern,
    color,
    image,
    text,
    camera,
    screen,
    window,
    application,
    mediaFile,
    systemAudio,
    microphone,
    zaduda,
    slideshow,
    scene,
    group,
    browser,
    appAudio,
    tone
};

inline constexpr std::array<SourceKind, 18> allSourceKinds = {
    SourceKind::testPattern, SourceKind::color,       SourceKind::image,      SourceKind::text,
    SourceKind::camera,      SourceKind::screen,      SourceKind::window,     SourceKind::application,
    SourceKind::mediaFile,   SourceKind::systemAudio, SourceKind::microphone, SourceKind::zaduda,
    SourceKind::slideshow,   SourceKind::scene,       SourceKind::group,      SourceKind::browser,
    SourceKind::appAudio,    SourceKind::tone};

std::string_view toString(SourceKind kind);
std::optional<SourceKind> sourceKindFromString(std::string_view text);
inline std::optional<SourceKind> fromString(std::string_view text, SourceKind*) {
    return sourceKindFromString(text);
}

bool hasVideo(SourceKind kind);
/// A camera carries no sound of its own.
bool hasAudio(SourceKind kind);
/// Heard whatever scene is on program: system audio, microphone, application audio, tone.
bool isGlobalAudio(SourceKind kind);
/// Renders a scene of the same collection, named by the descriptor's `sceneID`.
bool isSceneBacked(SourceKind kind);
/// Captures something the system guards with a privacy permission.
bool requiresPermission(SourceKind kind);

} // namespace divezuz
