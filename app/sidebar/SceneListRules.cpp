/*
 * Derives what the scene list shows from the collection and a few flags, using plain functions
 * that keep no state. sceneRows builds the rows with their program and preview marks, and those
 * marks then feed sceneAccessibleName and markerLook. The other functions give the menu, the
 * sources header and the primary layer.
 */
#include "app/sidebar/SceneListRules.h"

#include "app/live/LiveRules.h"

namespace divezuz::sidebar {

std::vector<SceneRow> sceneRows(const SceneCollection& collection, bool studioMode, bool live) {
    const StudioScene* program = collection.activeScene();
    // Left null outside studio mode, so no row gets the preview mark. In studio mode one scene can
    // carry both marks.
    const StudioScene* preview = studioMode ? collection.previewScene() : nullptr;
    std::vector<SceneRow> rows;
    std::vector<const StudioScene*> listed = collection.visibleScenes();
    rows.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const StudioScene& scene = *listed[i];
        SceneRow row;
        row.id = scene.id;
        row.name = scene.name;
        row.program = program && program->id == scene.id;
        row.preview = preview && preview->id == scene.id;
        row.live = live;
        row.index = i;
        row.hint = sceneHint(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string sceneHint(std::size_t index) {
    // Index 0 gives "Ctrl+1" and 8 gives "Ctrl+9"; from 9 on there is no single digit left.
    return index < 9 ? "Ctrl+" + std::to_string(index + 1) : std::string();
}

std::string sceneAccessibleName(const SceneRow& row) {
    std::string name = "Scene " + row.name;
    if (row.program) name += ", program";
    if (row.preview) name += ", preview";
    return name;
}

std::vector<SceneMenuItem> sceneMenu(bool studioMode, std::size_t listedScenes) {
    std::vector<SceneMenuItem> items;
    if (studioMode) {
        items.push_back({SceneMenuEntry::showInPreview, "Show in Preview"});
        items.push_back({SceneMenuEntry::sendToProgram, "Send to Program"});
    }
    items.push_back({SceneMenuEntry::rename, "Rename"});
    items.push_back({SceneMenuEntry::duplicate, "Duplicate"});
    items.push_back({SceneMenuEntry::projector, "Open Scene Projector"});
    items.push_back({SceneMenuEntry::divider, ""});
    items.push_back({SceneMenuEntry::remove, "Delete", listedScenes >= 2});
    return items;
}

std::string sourcesHeader(const StudioScene* editing, CanvasID orientation) {
    return "Sources in " + (editing ? editing->name : std::string("scene")) + " · " +
           std::string(live::orientationWord(orientation));
}

MarkerLook markerLook(bool program, bool preview, bool live) {
    MarkerLook look;
    // Set for every row, but it shows only where a dot is drawn, which is on the program scene.
    look.dotLive = live;
    if (preview) {
        look.ring = MarkerLook::Ring::accent;
        look.ringWidth = 1.5;
    } else {
        // The program scene alone hides its ring and shows just the dot; a scene that is neither
        // gets a faint ring.
        look.ringOpacity = program ? 0 : 0.8;
    }
    if (program) {
        // Inside an accent ring the dot shrinks so the ring stays readable.
        look.dotInset = preview ? 3.0 : 1.5;
    }
    return look;
}

std::optional<Uuid> primaryAfter(const std::optional<Uuid>& current, const std::set<Uuid>& next) {
    if (current && next.contains(*current)) return current;
    if (next.empty()) return std::nullopt;
    // First in the order of the ids, which need not be the order of the rows.
    return *next.begin();
}

} // namespace divezuz::sidebar
