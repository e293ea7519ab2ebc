/*
 * Reads the selected layer into a plain snapshot, formats it as labels and field specs, and turns
 * new values back into document edits. The snapshot is filled once by read; the edits for fields,
 * opacity, corners and placement each build a complete layout and pass it to commitLayout, the one
 * place here that writes to the model. Field edits start from the captured layout, so they store
 * its other values as they were at read time. A state should therefore be read again after the
 * model changes.
 */
#include "app/editor/TransformInspectorState.h"

#include "app/model/AppModel.h"
#include "app/model/GroupRefit.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/geometry/LayoutMath.h"
#include "VavirAzozuzOda/geometry/TransformMath.h"

#include <algorithm>
#include <cctype>

namespace divezuz::editor {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::optional<TransformInspectorState> TransformInspectorState::read(AppModel& model) {
    auto item = model.item(model.selectedItemID());
    if (!item) return std::nullopt;
    const SourceDescriptor* source = model.collection().source(item->sourceID);
    if (!source) return std::nullopt;
    TransformInspectorState s;
    // Layer and source are copied, so the state does not depend on the collection the source
    // pointer came from.
    s.item = *item;
    s.source = *source;
    s.canvas = model.settings().orientation;
    s.layout = item->layout(s.canvas);
    const auto& output = model.settings().encoding.canvas(s.canvas);
    s.canvasSize = {static_cast<double>(output.width), static_cast<double>(output.height)};
    s.native = model.engine().compositor().nativeSize(item->sourceID, s.canvas);
    // Position and size edits convert back with this same canvas size and native size, so the
    // three values belong together.
    s.geometry = LayoutMath::geometry(s.layout, s.canvasSize, s.native);
    s.inGroup = model.groupScene(item->id).has_value();
    return s;
}

// A fixed ratio per orientation, not the ratio of canvasSize, so a custom output size does not
// alter it.
double TransformInspectorState::canvasAspect() const {
    return canvas == CanvasID::vertical ? 9.0 / 16.0 : 16.0 / 9.0;
}

std::string TransformInspectorState::orientationWord() const {
    return canvas == CanvasID::vertical ? "Portrait" : "Landscape";
}

std::string TransformInspectorState::sectionTitle() const {
    return "Transform · " + std::string(shortName(canvas));
}

std::string TransformInspectorState::visibilityText() const {
    return std::string(layout.visible ? "Hide" : "Show") + " in " + lower(orientationWord());
}

std::string TransformInspectorState::lockText() const {
    return item.locked ? "Unlock (canvas drags allowed)" : "Lock (ignore canvas drags)";
}

std::string TransformInspectorState::filtersTitle() const {
    if (!source.filters || source.filters->empty()) return "Filters…";
    return "Filters (" + std::to_string(source.filters->size()) + ")…";
}

std::vector<InspectorFieldSpec> TransformInspectorState::fields() const {
    const Rect& r = geometry.rect;
    // Without a native size the crop fractions are shown against 100, so 0.25 reads as 25 %. The
    // crop cases of commitField must divide by the same numbers.
    double dimW = native ? native->width : 100;
    double dimH = native ? native->height : 100;
    std::string cropUnit = native ? "" : "%";
    const EdgeCrop& c = layout.crop;
    // The limit leaves at least 2 % of the source between opposite crops: at 1920 wide with a
    // right crop of 0.25, left may reach 1920 × 0.73 = 1401.6. The floor of zero keeps the range
    // from inverting when the opposite crop exceeds 0.98.
    auto edgeRange = [](double dim, double opposite) {
        return std::pair<double, double>(0, dim * std::max(0.0, 0.98 - opposite));
    };
    using F = InspectorField;
    return {
        {F::x, "X", "px", 1, 0, std::nullopt, 14, 58, "X position in canvas pixels", r.minX()},
        {F::y, "Y", "px", 1, 0, std::nullopt, 14, 58, "Y position in canvas pixels", r.minY()},
        {F::width, "W", "px", 1, 0, std::pair(1.0, 16384.0), 14, 58, "Width in canvas pixels", r.width()},
        {F::height, "H", "px", 1, 0, std::pair(1.0, 16384.0), 14, 58, "Height in canvas pixels", r.height()},
        {F::rotation, "°", "", 1, 1, std::nullopt, 14, 58, "Rotation in degrees, clockwise", layout.rotation},
        {F::cropLeft, "L", cropUnit, 1, 0, edgeRange(dimW, c.right), 9, 46, "Crop left in source pixels",
         dimW * c.left},
        {F::cropTop, "T", cropUnit, 1, 0, edgeRange(dimH, c.bottom), 9, 46, "Crop top in source pixels",
         dimH * c.top},
        {F::cropRight, "R", cropUnit, 1, 0, edgeRange(dimW, c.left), 9, 46, "Crop right in source pixels",
         dimW * c.right},
        {F::cropBottom, "B", cropUnit, 1, 0, edgeRange(dimH, c.top), 9, 46, "Crop bottom in source pixels",
         dimH * c.bottom},
        {F::opacity, "", "%", 1, 0, std::pair(0.0, 100.0), 0, 44, std::nullopt, layout.opacity * 100},
        {F::corners, "", "%", 1, 0, std::pair(0.0, 50.0), 0, 44, std::nullopt, layout.cornerRadius * 100},
    };
}

// The canvas is part of the key, so the same kind of edit on the same layer gets a different key
// on each canvas.
std::string TransformInspectorState::key(const std::string& prefix, const Uuid& layer, CanvasID canvas) {
    return prefix + layer.uuidString() + "-" + std::string(toString(canvas));
}

void TransformInspectorState::commitLayout(AppModel& model, const Uuid& layer, CanvasID canvas,
                                           const ItemLayout& layout, const std::string& label,
                                           const std::string& keyPrefix) {
    // The position is looked up at commit time by id, because the layer may have moved or gone
    // since the state was read.
    auto position = model.indexPath(layer);
    if (!position) return;
    SceneCollection c = model.collection();
    c.scenes[position->scene].items[position->item].layouts[canvas] = layout;
    auto engine = model.enginePtr();
    // The refit works on the copy before it is handed over, so the layer's change and its group's
    // adjustment reach the model as one edit.
    refitGroups(c, position->scene, canvas, model.canvasSizes(), [engine, canvas](const Uuid& source) {
        return engine->compositor().nativeSize(source, canvas);
    });
    // An empty prefix means no key at all, which is how a placement is committed.
    std::optional<std::string> k;
    if (!keyPrefix.empty()) k = key(keyPrefix, layer, canvas);
    model.editCollection(std::move(c), {label, std::move(k)});
}

void TransformInspectorState::commitField(AppModel& model, InspectorField field, double value) const {
    using F = InspectorField;
    // The label also forms the undo key, so X and Y share one key, width and height another, and
    // the four crops a third. Changing a label changes which edits belong together.
    auto commit = [&](const ItemLayout& next, const char* label) {
        commitLayout(model, item.id, canvas, next, label, std::string("inspector-") + label + "-");
    };
    switch (field) {
    case F::x:
    case F::y:
    case F::width:
    case F::height: {
        ItemGeometry g = geometry;
        // Standardized first, so that the origin set below is the same corner the X and Y fields
        // show.
        Rect r = g.rect.standardized();
        // Proportions are kept only for a layer without a bounds fit; the size test also guards
        // the divisions below against zero.
        bool keep = layout.fit == BoundsType::none && r.width() > 0 && r.height() > 0;
        if (field == F::x) r.origin.x = value;
        if (field == F::y) r.origin.y = value;
        if (field == F::width) {
            // The height must be computed while the old width is still in place: 1920 × 1080 with
            // 960 typed gives 1080 × 960 / 1920 = 540. Setting the width first would make the
            // ratio 1.
            if (keep) r.size.height = r.height() * value / r.width();
            r.size.width = value;
        }
        if (field == F::height) {
            if (keep) r.size.width = r.width() * value / r.height();
            r.size.height = value;
        }
        g.rect = r;
        bool move = field == F::x || field == F::y;
        commit(LayoutMath::layout(layout, g, canvasSize, native), move ? "Move Layer" : "Resize Layer");
        return;
    }
    case F::rotation: {
        ItemLayout next = layout;
        // The rotation field has no range, so a typed angle is normalized here before it is
        // stored.
        next.rotation = TransformMath::normalizedDegrees(value);
        commit(next, "Rotate Layer");
        return;
    }
    case F::cropLeft:
    case F::cropTop:
    case F::cropRight:
    case F::cropBottom: {
        double dimW = native ? native->width : 100;
        double dimH = native ? native->height : 100;
        ItemLayout next = layout;
        if (field == F::cropLeft) next.crop.left = value / dimW;
        if (field == F::cropRight) next.crop.right = value / dimW;
        if (field == F::cropTop) next.crop.top = value / dimH;
        if (field == F::cropBottom) next.crop.bottom = value / dimH;
        commit(next, "Crop Layer");
        return;
    }
    case F::opacity:
        // Fields show percent and layouts store fractions, so 50 becomes 0.5. Going through the
        // slider's function gives typed and dragged changes the same undo key.
        commitOpacity(model, value / 100);
        return;
    case F::corners:
        commitCorners(model, value / 100);
        return;
    }
}

void TransformInspectorState::commitOpacity(AppModel& model, double fraction) const {
    ItemLayout next = layout;
    next.opacity = fraction;
    // The prefix is spelled out in the form commitField's helper builds, with the label between
    // "inspector-" and a dash; keep it in step with the label.
    commitLayout(model, item.id, canvas, next, "Change Opacity", "inspector-Change Opacity-");
}

void TransformInspectorState::commitCorners(AppModel& model, double fraction) const {
    ItemLayout next = layout;
    next.cornerRadius = fraction;
    commitLayout(model, item.id, canvas, next, "Change Corners", "inspector-Change Corners-");
}

ItemLayout TransformInspectorState::pip(ItemLayout::Corner corner) const {
    return ItemLayout::pip(corner, canvas == CanvasID::vertical ? 0.42 : 0.28, canvasAspect(), 0.03);
}

void TransformInspectorState::applyPlacement(AppModel& model, const ItemLayout& preset) const {
    auto current = model.item(item.id);
    // Read from the model again, not from the snapshot, so a layer hidden or faded since then
    // stays that way.
    ItemLayout now = current ? current->layout(canvas) : ItemLayout::full();
    // Everything except opacity and visibility comes from the preset, so the layer's earlier crop,
    // rotation and corner radius are replaced too.
    ItemLayout next = preset;
    next.opacity = now.opacity;
    next.visible = now.visible;
    commitLayout(model, item.id, canvas, next, "Apply Placement", "");
}

} // namespace divezuz::editor
