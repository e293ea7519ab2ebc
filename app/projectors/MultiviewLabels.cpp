/*
 * Turns the scene collection into one label per layout cell, in the order the layout returns them,
 * and computes the centred 16:9 box in which the normalised cell rectangles are placed. The
 * program and next scenes are looked up once, then each cell takes its title and border by role.
 */
#include "app/projectors/MultiviewLabels.h"

#include "VavirAzozuzOda/geometry/MultiviewLayout.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <algorithm>

namespace divezuz::projectors {

std::vector<MultiviewCellLabel> multiviewLabels(const SceneCollection& collection, bool studioMode) {
    const std::vector<const StudioScene*> scenes = collection.visibleScenes();
    const StudioScene* program = collection.activeScene();
    // The cell says which scene would go to program next, studio mode or not.
    const StudioScene* next = collection.scene(collection.previewSceneID);
    // When no preview scene is found the program scene stands in, so both cells show the same
    // name; with no active scene either, both names are empty.
    if (!next) next = program;
    const std::optional<Uuid> programID = program ? std::optional(program->id) : std::nullopt;
    const std::optional<Uuid> previewID = studioMode && next ? std::optional(next->id) : std::nullopt;

    std::vector<MultiviewCellLabel> labels;
    for (const MultiviewLayout::Cell& cell : MultiviewLayout::cells(static_cast<int>(scenes.size()))) {
        MultiviewCellLabel label;
        label.rect = cell.rect;
        switch (cell.role.kind) {
        case MultiviewLayout::Cell::Role::Kind::program:
            label.title = "PROGRAM \u00B7 " + (program ? program->name : std::string());
            label.border = MultiviewCellLabel::Border::program;
            break;
        case MultiviewLayout::Cell::Role::Kind::preview:
            label.title = "PREVIEW \u00B7 " + (next ? next->name : std::string());
            label.border = MultiviewCellLabel::Border::preview;
            break;
        case MultiviewLayout::Cell::Role::Kind::scene: {
            // The index counts visible scenes from 0, so index 2 is titled as number 3.
            const StudioScene& scene = *scenes[static_cast<std::size_t>(cell.role.index)];
            label.title = std::to_string(cell.role.index + 1) + "  " + scene.name;
            label.scene = scene.id;
            // Program is tested first: a scene that is both program and next gets the program
            // border.
            if (scene.id == programID)
                label.border = MultiviewCellLabel::Border::program;
            else if (scene.id == previewID)
                label.border = MultiviewCellLabel::Border::preview;
            break;
        }
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

NormRect multiviewContentBox(double width, double height) {
    // The unit is the side of one square in a 16 × 9 grid. A 1000 × 900 view gives min(100, 62.5)
    // = 62.5, so the box is 1000 × 562.5 at (0, 168.75). A negative width or height gives an empty
    // box.
    const double unit = std::max(0.0, std::min(height / 9.0, width / 16.0));
    return {(width - 16 * unit) / 2, (height - 9 * unit) / 2, 16 * unit, 9 * unit};
}

} // namespace divezuz::projectors
