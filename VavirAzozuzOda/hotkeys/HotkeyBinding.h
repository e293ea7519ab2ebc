#pragma once
/// One key combination bound to one studio action, and the stored list of them.

#include "VavirAzozuzOda/hotkeys/HotkeyAction.h"
#include "VavirAzozuzOda/hotkeys/KeyCombo.h"
#include "platform/foundation/Uuid.h"

#include <vector>

namespace divezuz {

struct HotkeyBinding {
    /// Conflicts and registration failures are keyed by it.
    Uuid id;
    HotkeyAction action;
    KeyCombo combo;

    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;

    /// The bindings, in order, whose scene, source or layer still exists; untargeted ones always stay.
    static std::vector<HotkeyBinding> keepingLiveTargets(const std::vector<HotkeyBinding>& bindings,
                                                         const HotkeyTargetNames& names);
};

} // namespace divezuz
