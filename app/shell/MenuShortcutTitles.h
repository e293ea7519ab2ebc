#pragma once
/// The menu's key combinations as the model's hotkey rules want them.

#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"

namespace divezuz::shell {

/// Each combination of the menu table with its label, plus Ctrl+. labelled "Stop".
KeyComboTitles menuShortcutTitles();

} // namespace divezuz::shell
