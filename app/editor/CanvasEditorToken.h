#pragma once
/// What a canvas editor's picture depends on in the model; the editor redraws when it differs. The
/// collection is compared by its stored snapshot, which the model replaces on every real change, so
/// no document is copied or compared per evaluation.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "platform/foundation/Uuid.h"
#include "platform/geometry/Geometry.h"

#include <memory>
#include <optional>
#include <set>

namespace divezuz::editor {

struct CanvasEditorToken {
    std::shared_ptr<const SceneCollection> collection;
    std::set<Uuid> selection;
    std::optional<Uuid> primary;
    CanvasID editingCanvas = CanvasID::landscape;
    bool studio = false;
    /// The output size of the editor's own canvas.
    Size size;

    friend bool operator==(const CanvasEditorToken&, const CanvasEditorToken&) = default;
};

} // namespace divezuz::editor
