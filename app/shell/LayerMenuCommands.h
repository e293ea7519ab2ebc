#pragma once
/// What each Layer menu item does to the model's selection: the same operations the canvas's
/// context menu calls, named by the item's command ("duplicate", "bounds:fit", "toggleVisible", ...).

#include <string_view>

namespace divezuz {
class AppModel;
}

namespace divezuz::shell {

/// Runs `command` on the selected layer (or on the selection, for the commands that take several);
/// false when nothing is selected or the command is not one of the menu's.
bool runLayerCommand(AppModel& model, std::string_view command);

} // namespace divezuz::shell
