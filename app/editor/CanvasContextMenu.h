#pragma once
/// The layer commands a right click on a canvas offers for the primary selected layer, built afresh
/// for every click from the model's state at that moment.

#include "app/editor/CanvasMenuEntry.h"
#include "app/editor/EditorHooks.h"

#include "VavirAzozuzOda/model/CanvasID.h"

#include <memory>
#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::editor {

/// "Nothing selected", disabled, when the primary layer or its source is missing.
std::vector<CanvasMenuEntry> canvasContextMenu(const std::shared_ptr<AppModel>& model, CanvasID canvas,
                                               const EditorHooks& hooks);

} // namespace divezuz::editor
