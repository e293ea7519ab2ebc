/*
 * Translates between named output presets and the encoding numbers of the landscape and vertical
 * canvases. presetEncoding is the single source of those numbers: applyingPreset writes them into
 * settings and matchPreset compares settings against them, so a changed preset takes effect in
 * both. The preset names and transition durations are also converted back from stored values, with
 * no result for unknown ones.
 */
#include "app/model/OutputPreset.h"

namespace divezuz {
namespace {

CanvasOutputSettings sized(CanvasOutputSettings base, int width, int height, int fps, int kbps) {
    base.width = width;
    base.height = height;
    base.fps = fps;
    base.bitrateKbps = kbps;
    return base;
}

// Copies just the size, frame rate and bitrate, so the other fields of the target keep the user's
// values.
void takeNumbers(CanvasOutputSettings& into, const CanvasOutputSettings& from) {
    into = sized(into, from.width, from.height, from.fps, from.bitrateKbps);
}

} // namespace

std::string_view toString(OutputPreset preset) {
    switch (preset) {
    case OutputPreset::best:
        return "best";
    case OutputPreset::balanced:
        return "balanced";
    case OutputPreset::lowUpload:
        return "lowUpload";
    }
    return {};
}

// Searches through toString, so the two directions cannot drift apart. The match is exact,
// including case, and a new preset must also be in allOutputPresets to be found.
std::optional<OutputPreset> outputPresetFromString(std::string_view text) {
    for (auto preset : allOutputPresets)
        if (toString(preset) == text) return preset;
    return std::nullopt;
}

std::pair<CanvasOutputSettings, CanvasOutputSettings> presetEncoding(OutputPreset preset) {
    const auto& l = CanvasOutputSettings::landscapeDefault;
    const auto& v = CanvasOutputSettings::verticalDefault;
    switch (preset) {
    case OutputPreset::best:
        return {l, v};
    case OutputPreset::balanced:
        // Landscape runs at 60 frames per second here but vertical at 30.
        return {sized(l, 1280, 720, 60, 4500), sized(v, 720, 1280, 30, 3000)};
    case OutputPreset::lowUpload:
        return {sized(l, 1280, 720, 30, 3000), sized(v, 720, 1280, 30, 2500)};
    }
    return {l, v};
}

std::optional<OutputPreset> matchPreset(const EncodingSettings& settings) {
    for (auto preset : allOutputPresets) {
        auto [landscape, vertical] = presetEncoding(preset);
        // Both canvases must match the same preset; landscape at balanced with vertical at
        // lowUpload gives none.
        if (settings.landscape.sameBasics(landscape) && settings.vertical.sameBasics(vertical)) return preset;
    }
    return std::nullopt;
}

EncodingSettings applyingPreset(EncodingSettings settings, OutputPreset preset) {
    auto [landscape, vertical] = presetEncoding(preset);
    takeNumbers(settings.landscape, landscape);
    takeNumbers(settings.vertical, vertical);
    return settings;
}

// The enumerators' values are the durations themselves. The comparison is made in 64 bits, so an
// oversized number is not cut down to a valid one, and nothing is rounded to the nearest duration.
std::optional<SceneTransition> sceneTransitionFromMs(std::int64_t ms) {
    for (auto t : allSceneTransitions)
        if (static_cast<std::int64_t>(t) == ms) return t;
    return std::nullopt;
}

} // namespace divezuz
