/*
 * Turns a command name into a call on the model through one static table of names and functions.
 * runLayerCommand fetches the selected layer, finds the row with that name and runs it with the
 * layer. Some rows act on the layer they are given; others ignore it and leave the choice of
 * target to the model.
 */
#include "app/shell/LayerMenuCommands.h"

#include "app/model/AppModel.h"
#include "app/model/LayoutTransforms.h"

#include "VavirAzozuzOda/model/BoundsType.h"

#include <functional>
#include <string>
#include <utility>

namespace divezuz::shell {

namespace {

// The name is a view that owns nothing. The rows use string literals, which outlive the table; a
// name built at run time would dangle.
struct Command {
    std::string_view name;
    std::function<void(AppModel&, const SceneItem&)> run;
};

/// A transform as one undoable edit, labelled as the canvas's menu labels it.
Command transform(std::string_view name, std::string label, LayoutTransform change) {
    // Label and change are moved into the lambda, because the row outlives this call in the static
    // table.
    return {name, [label = std::move(label), change = std::move(change)](AppModel& m, const SceneItem&) {
                m.editLayouts(label, std::nullopt, change);
            }};
}

// The "bounds:" prefix keeps the modes apart from the transforms: "fit" edits the layout once,
// "bounds:fit" sets the bounds mode.
Command bounds(std::string_view name, BoundsType mode) {
    return {name, [mode](AppModel& m, const SceneItem&) { m.setBoundsMode(mode); }};
}

const std::vector<Command>& commands() {
    using namespace LayoutTransforms;
    // Built on the first call and kept for the rest of the run. The search takes the first match,
    // so names have to be unique.
    static const std::vector<Command> table = {
        {"properties", [](AppModel& m, const SceneItem& layer) { m.setPropertiesSourceID(layer.sourceID); }},
        {"filters", [](AppModel& m, const SceneItem& layer) { m.setFiltersSourceID(layer.sourceID); }},
        {"duplicate", [](AppModel& m, const SceneItem&) { m.duplicateSelection(); }},
        {"remove", [](AppModel& m, const SceneItem&) { m.removeSelection(); }},
        {"group", [](AppModel& m, const SceneItem&) { m.groupSelection(); }},
        {"ungroup", [](AppModel& m, const SceneItem& layer) { m.ungroup(layer.id); }},
        transform("rotateClockwise", "Rotate Clockwise", rotatedClockwise()),
        transform("rotateCounterClockwise", "Rotate Counter-clockwise", rotatedCounterClockwise()),
        transform("rotate180", "Rotate Clockwise", rotatedHalfTurn()),
        transform("fit", "Fit to Canvas", fittedToCanvas()),
        transform("stretch", "Stretch to Canvas", stretchedToCanvas()),
        transform("centre", "Centre on Canvas", centredOnCanvas()),
        transform("reset", "Reset Transform", transformReset()),
        bounds("bounds:stretch", BoundsType::stretch),
        bounds("bounds:fit", BoundsType::fit),
        bounds("bounds:fill", BoundsType::fill),
        bounds("bounds:none", BoundsType::none),
        {"front", [](AppModel& m, const SceneItem& layer) { m.moveItemToEdge(layer.id, true); }},
        {"forward", [](AppModel& m, const SceneItem& layer) { m.moveItem(layer.id, 1); }},
        {"backward", [](AppModel& m, const SceneItem& layer) { m.moveItem(layer.id, -1); }},
        {"back", [](AppModel& m, const SceneItem& layer) { m.moveItemToEdge(layer.id, false); }},
        // The canvas being edited is the one the item's title names.
        {"toggleVisible",
         [](AppModel& m, const SceneItem& layer) {
             // The orientation is read when the command runs, not when the table is built.
             m.toggleItemVisible(layer.id, m.settings().orientation);
         }},
        {"toggleLock", [](AppModel& m, const SceneItem& layer) { m.toggleLock(layer.id); }},
    };
    return table;
}

} // namespace

bool runLayerCommand(AppModel& model, std::string_view command) {
    // A copy of the item, so it stays valid for the command even when that command removes the
    // item from the model.
    std::optional<SceneItem> layer = model.item(model.selectedItemID());
    if (!layer) return false;
    for (const Command& row : commands()) {
        if (row.name == command) {
            row.run(model, *layer);
            // True means that a row was found and run, not that the model changed. False covers
            // both no selected layer and an unknown name.
            return true;
        }
    }
    return false;
}

} // namespace divezuz::shell
