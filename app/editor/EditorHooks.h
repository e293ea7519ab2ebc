#pragma once
/// What a canvas editor or inspector asks of parts of the studio the model does not carry: the
/// source properties and filters sheets, and the projector items of a source. An empty hook leaves
/// its items disabled, so nothing pretends to work.

#include "app/editor/CanvasMenuEntry.h"

#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/foundation/Uuid.h"

#include <functional>
#include <vector>

namespace divezuz::editor {

struct EditorHooks {
    std::function<void(const Uuid& source)> openProperties;
    std::function<void(const Uuid& source)> openFilters;
    /// "Windowed", a separator, one item per display.
    std::function<std::vector<CanvasMenuEntry>(const Uuid& source, CanvasID canvas)> projectorItems;
};

} // namespace divezuz::editor
