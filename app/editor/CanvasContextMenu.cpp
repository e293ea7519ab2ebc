/*
 * Turns the primary selected layer's state into a list of menu entries whose actions run later
 * against the model. Titles, check marks and enabled flags are fixed while the list is built; the
 * actions carry only ids, values and a weak model pointer, and look everything else up when they
 * run. The small builders at the top fill single entries, and canvasContextMenu() puts them in
 * order, leaving out the group commands that do not apply.
 */
#include "app/editor/CanvasContextMenu.h"

#include "app/model/AppModel.h"
#include "app/model/LayoutTransforms.h"

#include "VavirAzozuzOda/model/BoundsType.h"

namespace divezuz::editor {

namespace {

CanvasMenuEntry item(std::string title, std::function<void()> run, std::string keys = {}) {
    CanvasMenuEntry entry;
    entry.title = std::move(title);
    entry.keys = std::move(keys);
    entry.run = std::move(run);
    return entry;
}

CanvasMenuEntry submenu(std::string title, std::vector<CanvasMenuEntry> entries) {
    CanvasMenuEntry entry;
    entry.title = std::move(title);
    // A submenu with no entries stays in the menu but greyed out, so the menu keeps its shape.
    entry.enabled = !entries.empty();
    entry.isSubmenu = true;
    entry.submenu = std::move(entries);
    return entry;
}

/// A sheet item: disabled while nobody opens that sheet.
CanvasMenuEntry sheetItem(std::string title, std::string keys, const std::function<void(const Uuid&)>& open,
                          const Uuid& source) {
    // The hook and the id are captured by value, since the entry outlives the references passed
    // in.
    CanvasMenuEntry entry =
        item(std::move(title),
             open ? std::function<void()>([open, source] { open(source); }) : std::function<void()>(),
             std::move(keys));
    entry.enabled = static_cast<bool>(open);
    return entry;
}

} // namespace

std::vector<CanvasMenuEntry> canvasContextMenu(const std::shared_ptr<AppModel>& model, CanvasID canvas,
                                               const EditorHooks& hooks) {
    std::optional<SceneItem> layer = model ? model->item(model->selectedItemID()) : std::nullopt;
    const SourceDescriptor* source = layer ? model->collection().source(layer->sourceID) : nullptr;
    // Covers a null model, no selection and a layer whose source is gone. Past this point the
    // model is known to be non-null, so the code below uses it unchecked.
    if (!source) {
        CanvasMenuEntry nothing = item("Nothing selected", [] {});
        nothing.enabled = false;
        return {nothing};
    }
    // Ids are copied out because the source pointer refers into the model's collection and must
    // not end up inside an action that runs after later edits.
    const Uuid primary = layer->id;
    const Uuid sourceID = source->id;
    const ItemLayout layout = layer->layout(canvas);
    std::weak_ptr<AppModel> weak = model;
    // Every action finds the model again: a menu may outlive nothing, but its model may go first.
    auto on = [weak](std::function<void(AppModel&)> fn) {
        // Holding a shared pointer here would let a menu keep the model alive; with the weak one,
        // an action whose model has gone does nothing.
        return [weak, fn = std::move(fn)] {
            if (auto m = weak.lock()) fn(*m);
        };
    };
    // Captures the surroundings by reference, which is fine because it is called only while the
    // menu is built; the action it returns owns its label and transform.
    auto edit = [&](std::string label, LayoutTransform transform) {
        return on([label, transform = std::move(transform)](AppModel& m) {
            m.editLayouts(label, std::nullopt, transform);
        });
    };

    std::vector<CanvasMenuEntry> menu;
    menu.push_back(sheetItem("Properties…", "Ctrl+I", hooks.openProperties, sourceID));
    menu.push_back(sheetItem("Filters…", "Ctrl+Alt+E", hooks.openFilters, sourceID));
    menu.push_back(CanvasMenuEntry::divider());

    using namespace LayoutTransforms;
    menu.push_back(submenu(
        "Transform",
        {item("Rotate 90° Clockwise", edit("Rotate Clockwise", rotatedClockwise())),
         item("Rotate 90° Counter-clockwise", edit("Rotate Counter-clockwise", rotatedCounterClockwise())),
         item("Rotate 180°", edit("Rotate Clockwise", rotatedHalfTurn())), CanvasMenuEntry::divider(),
         item("Fit to Canvas", edit("Fit to Canvas", fittedToCanvas())),
         item("Stretch to Canvas", edit("Stretch to Canvas", stretchedToCanvas())),
         item("Centre on Canvas", edit("Centre on Canvas", centredOnCanvas())), CanvasMenuEntry::divider(),
         item("Reset Transform", edit("Reset Transform", transformReset()))}));

    std::vector<CanvasMenuEntry> bounds;
    for (BoundsType mode : {BoundsType::stretch, BoundsType::fit, BoundsType::fill, BoundsType::none}) {
        CanvasMenuEntry entry =
            item(std::string(displayName(mode)), on([mode](AppModel& m) { m.setBoundsMode(mode); }));
        // Compares with the primary layer's layout on this canvas, so the same layer can show a
        // different check mark on the other canvas.
        entry.checked = layout.fit == mode;
        bounds.push_back(std::move(entry));
    }
    menu.push_back(submenu("Bounds", std::move(bounds)));
    // These four move the primary layer by its id, whereas Group, Duplicate and Remove further
    // down act on the whole selection at the time of the click.
    menu.push_back(submenu(
        "Order", {item("Bring to Front", on([primary](AppModel& m) { m.moveItemToEdge(primary, true); })),
                  item("Bring Forward", on([primary](AppModel& m) { m.moveItem(primary, 1); })),
                  item("Send Backward", on([primary](AppModel& m) { m.moveItem(primary, -1); })),
                  item("Send to Back", on([primary](AppModel& m) { m.moveItemToEdge(primary, false); }))}));
    menu.push_back(CanvasMenuEntry::divider());

    if (model->canGroupSelection())
        menu.push_back(item("Group Selected Layers", on([](AppModel& m) { m.groupSelection(); })));
    if (model->isGroup(primary))
        menu.push_back(item("Ungroup", on([primary](AppModel& m) { m.ungroup(primary); })));
    // The title is chosen from the visibility on this canvas at build time, but the action
    // toggles, so it acts on whatever the state is when it runs.
    menu.push_back(
        item(std::string(layout.visible ? "Hide on " : "Show on ") + std::string(shortName(canvas)),
             on([primary, canvas](AppModel& m) { m.toggleItemVisible(primary, canvas); })));
    menu.push_back(
        item(layer->locked ? "Unlock" : "Lock", on([primary](AppModel& m) { m.toggleLock(primary); })));
    menu.push_back(item("Duplicate", on([](AppModel& m) { m.duplicateSelection(); })));
    menu.push_back(CanvasMenuEntry::divider());

    // Without a hook the list is empty, which makes submenu() disable the entry.
    menu.push_back(submenu("Open Source Projector", hooks.projectorItems
                                                        ? hooks.projectorItems(sourceID, canvas)
                                                        : std::vector<CanvasMenuEntry>{}));
    menu.push_back(CanvasMenuEntry::divider());
    menu.push_back(item("Remove", on([](AppModel& m) { m.removeSelection(); })));
    return menu;
}

} // namespace divezuz::editor
