#pragma once
/// One-click output configurations of both canvases, and the scene-change lengths offered.

#include "VavirAzozuzOda/encoding/EncodingSettings.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace divezuz {

enum class OutputPreset { best, balanced, lowUpload };
inline constexpr std::array<OutputPreset, 3> allOutputPresets = {OutputPreset::best, OutputPreset::balanced,
                                                                 OutputPreset::lowUpload};
std::string_view toString(OutputPreset preset);
/// Exactly the three raw values; "custom" is no preset.
std::optional<OutputPreset> outputPresetFromString(std::string_view text);

/// The landscape and vertical size, frame rate and bitrate the preset stands for; the finer
/// choices keep the defaults.
std::pair<CanvasOutputSettings, CanvasOutputSettings> presetEncoding(OutputPreset preset);
/// The first preset whose eight numbers all equal the settings'.
std::optional<OutputPreset> matchPreset(const EncodingSettings& settings);
/// `settings` with only the preset's eight numbers replaced.
EncodingSettings applyingPreset(EncodingSettings settings, OutputPreset preset);

/// Scene-change lengths in milliseconds.
enum class SceneTransition { cut = 0, quick = 300, smooth = 600, slow = 1000 };
inline constexpr std::array<SceneTransition, 4> allSceneTransitions = {
    SceneTransition::cut, SceneTransition::quick, SceneTransition::smooth, SceneTransition::slow};
/// Exactly 0, 300, 600 or 1000; no rounding.
std::optional<SceneTransition> sceneTransitionFromMs(std::int64_t ms);

} // namespace divezuz
