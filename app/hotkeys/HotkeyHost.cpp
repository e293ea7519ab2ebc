/*
 * Makes the settings' one edit on a copy of the whole binding list, which is written back before
 * the centre is synchronised, because ModelHotkeyHost syncs from the stored list.
 */
#include "app/hotkeys/HotkeyHost.h"

#include <algorithm>

namespace divezuz::hotkeys {

void HotkeyHost::setCombo(std::optional<KeyCombo> combo, const HotkeyAction& action,
                          GlobalHotkeyCenter& centre) {
    std::vector<HotkeyBinding> bindings = hotkeyBindings();
    if (!combo) {
        std::erase_if(bindings, [&](const HotkeyBinding& binding) { return binding.action == action; });
    } else if (auto first = std::ranges::find(bindings, action, &HotkeyBinding::action);
               first != bindings.end()) {
        // Only the combination changes; the binding keeps its Uuid and its place.
        first->combo = *combo;
    } else {
        bindings.push_back(HotkeyBinding{Uuid::random(), action, *combo});
    }
    // Written back and synchronised even when nothing changed.
    setHotkeyBindings(std::move(bindings));
    syncHotkeys(centre);
}

} // namespace divezuz::hotkeys
