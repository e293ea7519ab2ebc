#pragma once
/// What the transform inspector shows of the selected layer on the edited canvas, read from the
/// model once per redraw, and the edits its fields, sliders and buttons make from those captured
/// values. Every edit names its own layer and canvas, so text typed for one layer never lands on
/// another that was selected meanwhile.

#include "app/editor/InspectorField.h"

#include "VavirAzozuzOda/geometry/ItemGeometry.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "VavirAzozuzOda/model/SceneItem.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"

#include <optional>
#include <string>
#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::editor {

struct TransformInspectorState {
    SceneItem item;
    SourceDescriptor source;
    CanvasID canvas = CanvasID::landscape;
    ItemLayout layout;
    Size canvasSize;
    std::optional<Size> native;
    ItemGeometry geometry;
    bool inGroup = false;

    /// None when nothing is selected, the layer is gone or its source is missing.
    static std::optional<TransformInspectorState> read(AppModel& model);

    double canvasAspect() const;
    /// "Landscape" or "Portrait".
    std::string orientationWord() const;
    /// "Transform · 16:9".
    std::string sectionTitle() const;
    /// "Hide in landscape", "Show in portrait".
    std::string visibilityText() const;
    std::string lockText() const;
    /// "Filters…" or "Filters (3)…".
    std::string filtersTitle() const;
    /// The eleven fields in their order on screen.
    std::vector<InspectorFieldSpec> fields() const;

    /// Turns a field's new value into an edit of this layer on this canvas.
    void commitField(AppModel& model, InspectorField field, double value) const;
    /// The slider's fraction, under the field's label and key.
    void commitOpacity(AppModel& model, double fraction) const;
    void commitCorners(AppModel& model, double fraction) const;
    /// A preset box for this layer on this canvas, keeping its current opacity and visibility.
    void applyPlacement(AppModel& model, const ItemLayout& preset) const;
    /// The picture-in-picture preset of a corner on this canvas.
    ItemLayout pip(ItemLayout::Corner corner) const;

    /// The undo key of an edit kind of one layer on one canvas.
    static std::string key(const std::string& prefix, const Uuid& layer, CanvasID canvas);
    /// Sets the layer's layout on the canvas (creating the entry), refits its group and records one
    /// step; nothing when the layer is gone or nothing changed.
    static void commitLayout(AppModel& model, const Uuid& layer, CanvasID canvas, const ItemLayout& layout,
                             const std::string& label, const std::string& keyPrefix);
};

} // namespace divezuz::editor
