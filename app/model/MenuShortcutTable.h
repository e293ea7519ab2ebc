#pragma once
/// The key combinations the studio's menus own, with the title of each command, for the hotkey
/// conflict rules and the hotkey centre.

#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"

#include <string>
#include <vector>

namespace divezuz {

struct MenuShortcutState {
    /// The listed scenes' names, in order; the first nine get Ctrl+1 to Ctrl+9.
    std::vector<std::string> sceneNames;
    /// The quick transitions' labels, in order; the first four get Ctrl+Super+1 to 4.
    std::vector<std::string> quickTransitionLabels;
    bool live = false;
    bool recording = false;
};

/// The fixed commands, then the scenes, then the quick transitions; a later entry on the same
/// combination replaces an earlier one.
KeyComboTitles menuShortcutTable(const MenuShortcutState& state);

} // namespace divezuz
