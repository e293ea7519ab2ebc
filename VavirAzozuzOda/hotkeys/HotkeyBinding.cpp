/*
 * Filters stored bindings by asking hasLiveTarget about the action of each against the current
 * target names, copying those that pass and leaving the input untouched.
 */
#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"

namespace divezuz {

std::vector<HotkeyBinding> HotkeyBinding::keepingLiveTargets(const std::vector<HotkeyBinding>& bindings,
                                                             const HotkeyTargetNames& names) {
    std::vector<HotkeyBinding> kept;
    for (const auto& binding : bindings)
        if (hasLiveTarget(binding.action, names)) kept.push_back(binding);
    return kept;
}

} // namespace divezuz
