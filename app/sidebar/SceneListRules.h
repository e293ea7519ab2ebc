#pragma once
/// What the sidebar's scene list and section headers show, decided without a window: the scene rows
/// with their marks and key hints, the scene menu, the sources header, the scene marker's look and the
/// layer selection's primary.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "platform/foundation/Uuid.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::sidebar {

inline constexpr std::string_view scenesTitle = "Scenes";
inline constexpr std::string_view addSceneTitle = "Add Scene";
inline constexpr std::string_view addSceneTooltip =
    "Add a scene (scenes switch with Ctrl+1…Ctrl+9; the transition is in the Scene menu)";
inline constexpr std::string_view renamePlaceholder = "Name";

/// One listed scene as its row shows it.
struct SceneRow {
    Uuid id;
    std::string name;
    bool program = false;
    bool preview = false;
    bool live = false;
    std::size_t index = 0;
    /// "Ctrl+1" … "Ctrl+9" for the first nine rows, empty after.
    std::string hint;

    friend bool operator==(const SceneRow&, const SceneRow&) = default;
};

/// The listed scenes (group containers are not) in stored order. Preview marks only in studio mode,
/// where a missing preview scene means the program scene.
std::vector<SceneRow> sceneRows(const SceneCollection& collection, bool studioMode, bool live);
std::string sceneHint(std::size_t index);
/// "Scene Intro, program, preview".
std::string sceneAccessibleName(const SceneRow& row);

enum class SceneMenuEntry { showInPreview, sendToProgram, rename, duplicate, projector, divider, remove };
struct SceneMenuItem {
    SceneMenuEntry entry;
    std::string_view title;
    bool enabled = true;
    friend bool operator==(const SceneMenuItem&, const SceneMenuItem&) = default;
};
/// The scene row's context menu, top to bottom; "Delete" is off below two listed scenes.
std::vector<SceneMenuItem> sceneMenu(bool studioMode, std::size_t listedScenes);

/// "Sources in Intro · Landscape"; "scene" stands in for a missing editing scene.
std::string sourcesHeader(const StudioScene* editing, CanvasID orientation);

/// How the scene marker draws: a ring and an optional dot over it.
struct MarkerLook {
    enum class Ring { tertiary, accent };
    Ring ring = Ring::tertiary;
    double ringOpacity = 1;
    double ringWidth = 1;
    /// Inset of the dot on every side of the 11-point frame; none draws no dot.
    std::optional<double> dotInset;
    /// The dot in the live colour, else the text colour.
    bool dotLive = false;
    friend bool operator==(const MarkerLook&, const MarkerLook&) = default;
};
MarkerLook markerLook(bool program, bool preview, bool live);

/// The primary layer once the list's selection becomes `next`: the current one while it stays
/// selected, else the set's first member, none for an empty set.
std::optional<Uuid> primaryAfter(const std::optional<Uuid>& current, const std::set<Uuid>& next);

} // namespace divezuz::sidebar
