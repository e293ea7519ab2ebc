#pragma once
/// The model as the hotkeys settings see it: the stored bindings, the targets actions can name, the
/// menu's own shortcuts, and bringing a hotkey centre up to date; plus the one edit the settings make.

#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"

#include <optional>
#include <vector>

namespace divezuz::hotkeys {

class GlobalHotkeyCenter;

/// Main thread only.
class HotkeyHost {
public:
    virtual ~HotkeyHost() = default;

    /// As stored, also bindings whose scene, source or layer is gone.
    virtual std::vector<HotkeyBinding> hotkeyBindings() const = 0;
    /// Replaces the whole list and saves it soon after.
    virtual void setHotkeyBindings(std::vector<HotkeyBinding> bindings) = 0;
    virtual HotkeyTargetNames hotkeyActions() const = 0;
    virtual KeyComboTitles menuShortcuts() const = 0;
    /// Hands the centre the bindings with live targets and the menu shortcuts, and the handlers that
    /// carry out presses and releases.
    virtual void syncHotkeys(GlobalHotkeyCenter& centre) = 0;

    /// Gives `action` the combination, or with none takes every binding of it away; then brings the
    /// centre up to date. A hand-edited file may hold two bindings of one action: the first is the
    /// one edited, the one the settings show. Conflicts are left to the rules that report them.
    void setCombo(std::optional<KeyCombo> combo, const HotkeyAction& action, GlobalHotkeyCenter& centre);
};

} // namespace divezuz::hotkeys
